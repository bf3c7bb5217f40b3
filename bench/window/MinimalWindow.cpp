// The baseline the launcher's window is measured against: the least a Qt Quick application does to
// show what the launcher shows, on the same scene graph (OpenGL).
//
//   bench_window_minimal image <png> [--size WxH] [--grab <out.png> --settle-ms <ms>]
//       shows the picture scaled to fit a window of WxH (default: the picture's size) and stays open;
//       with --grab, renders the picture item at its own size into <out.png> <ms> after the first frame
//       and exits, as the launcher's preview does with its stage.
//   bench_window_minimal spin [--per-frame] [--overlay <png>] [--size WxH] [--warmup <s>] [--seconds <s>]
//       one square turning without end on the ember bench's background; prints the window's
//       measurements (FrameMeter) and exits. The turn is a QML animation, or with --per-frame a turn
//       set after every animation step of the window that then asks for the next frame, which is how the
//       ember layer asks for its frames (and so runs at the same frame rate). --overlay lays a still
//       picture over the whole window, where the ember layer's texture lies.
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <cstdio>

#include "bench/window/FrameMeter.h"

using orv::bench::Option;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: bench_window_minimal image <png> [--size WxH] [--grab <out.png> --settle-ms <ms>]\n"
               "       bench_window_minimal spin [--per-frame] [--overlay <png>] [--size WxH] [--warmup <s>] [--seconds <s>]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  orv::bench::UseOpenGl();
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 2) return Usage();
  const QString mode = args[1];
  QQmlEngine engine;

  if (mode == QLatin1String("image") && args.size() >= 3) {
    const QString png = args[2];
    // The header only: the picture is decoded once, by the Image item.
    const QSize pictureSize = QImageReader(png).size();
    if (!pictureSize.isValid()) {
      std::fprintf(stderr, "not a picture: %s\n", qPrintable(png));
      return 1;
    }
    const QSize size = args.contains(QStringLiteral("--size")) ? orv::bench::ParseSize(Option(args, "--size")) : pictureSize;
    if (size.isEmpty()) return Usage();
    const QByteArray qml = "import QtQuick\nImage { fillMode: Image.PreserveAspectFit; source: \"" +
                           QUrl::fromLocalFile(png).toEncoded() + "\" }\n";
    QQuickWindow* window = orv::bench::ShowScene(engine, qml, size);
    const QString grab = Option(args, "--grab");
    if (!grab.isEmpty()) {
      const int settle = Option(args, "--settle-ms", "0").toInt();
      auto* item = window->contentItem()->childItems().value(0);
      QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&app, item, grab, settle, pictureSize] {
        QTimer::singleShot(settle, &app, [&app, item, grab, pictureSize] {
          auto result = item->grabToImage(pictureSize);
          if (!result) QCoreApplication::exit(1);
          QObject::connect(result.data(), &QQuickItemGrabResult::ready, &app, [result, grab] {
            QCoreApplication::exit(result->image().save(grab, "PNG") ? 0 : 1);
          });
        });
      }, Qt::SingleShotConnection);
    }
    return app.exec();
  }

  if (mode == QLatin1String("spin")) {
    const QSize size = orv::bench::ParseSize(Option(args, "--size", "1536x1024"));
    if (size.isEmpty()) return Usage();
    const bool perFrame = args.contains(QStringLiteral("--per-frame"));
    const QString overlay = Option(args, "--overlay");
    const QByteArray turn =
        perFrame ? "" : "    RotationAnimation on rotation { from: 0; to: 360; duration: 3000; loops: Animation.Infinite }\n";
    const QByteArray qml =
        "import QtQuick\n"
        "Rectangle {\n"
        "  color: \"#140d08\"\n"
        "  Rectangle {\n"
        "    width: 120; height: 120; anchors.centerIn: parent; color: \"#ff7a1a\"\n" +
        turn +
        "  }\n" +
        (overlay.isEmpty() ? QByteArray()
                           : "  Image { anchors.fill: parent; source: \"" + QUrl::fromLocalFile(overlay).toEncoded() + "\" }\n") +
        "}\n";
    QQuickWindow* window = orv::bench::ShowScene(engine, qml, size);
    if (perFrame) {
      QQuickItem* square = window->contentItem()->childItems().value(0)->childItems().value(0);
      const std::int64_t start = orv::bench::MonotonicNs();
      QObject::connect(window, &QQuickWindow::afterAnimating, square, [window, square, start] {
        const double turns = static_cast<double>(orv::bench::MonotonicNs() - start) / 3e9;
        square->setRotation(360.0 * (turns - std::floor(turns)));
        window->update();
      });
      window->update();
    }
    new orv::bench::FrameMeter(window, Option(args, "--warmup", "3").toDouble(), Option(args, "--seconds", "20").toDouble());
    return app.exec();
  }
  return Usage();
}
