#include "app/views/QmlTypes.h"

#include <QFontDatabase>
#include <QQuickStyle>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlextensionplugin.h>

#include "core/Log.h"

Q_IMPORT_QML_PLUGIN(OrvandelStylePlugin)

namespace orv::launcher::views {
namespace {

void LoadFont(const QString& resource) {
  const int id = QFontDatabase::addApplicationFont(resource);
  if (id < 0) {
    core::Log::Warn("Display font " + resource.toStdString() + " could not be loaded");
    return;
  }
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  core::Log::Write("INFO", "Display font " + resource.toStdString() + ": " +
                               families.join(QStringLiteral(", ")).toStdString());
}

}  // namespace

void RegisterQmlTypes() {
  static bool done = false;
  if (done) return;
  done = true;

  QQuickStyle::setStyle(QStringLiteral("OrvandelStyle"));
  QQuickStyle::setFallbackStyle(QStringLiteral("Universal"));

  LoadFont(QStringLiteral(":/Assets/Fonts/Cinzel.ttf"));
  LoadFont(QStringLiteral(":/Assets/Fonts/Cinzel-Bold.ttf"));
}

}  // namespace orv::launcher::views
