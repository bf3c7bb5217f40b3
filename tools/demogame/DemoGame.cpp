// The demo game client: a small window that names the release it belongs to (the "release.txt"
// beside it) and the arguments the launcher passed, so that pressing Play visibly starts something.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QStringList>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/release.txt"));
  QString release = QStringLiteral("unknown");
  if (file.open(QIODevice::ReadOnly)) release = QString::fromUtf8(file.readAll()).trimmed();
  QStringList args = QCoreApplication::arguments().mid(1);

  QLabel window;
  window.setWindowTitle(QStringLiteral("Orvandel demo client ") + release);
  window.setAlignment(Qt::AlignCenter);
  window.setStyleSheet(QStringLiteral("background: #160a08; color: #f2c46b; font-size: 22px; padding: 24px;"));
  window.setText(QStringLiteral("Orvandel demo client\n\nrelease %1\n\n%2")
                     .arg(release, args.isEmpty() ? QStringLiteral("no arguments") : args.join(QLatin1Char(' '))));
  window.resize(640, 360);
  window.show();
  return app.exec();
}
