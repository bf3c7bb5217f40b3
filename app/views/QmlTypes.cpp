/*
 * Prepares process-wide Qt state for the views: style names, application fonts, then native QML
 * types. Each registration function has its own run-once flag, so calling the native one first
 * doesn't make the full one skip styles and fonts.
 */
#include "app/views/QmlTypes.h"

#include <QFontDatabase>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlextensionplugin.h>

#include "app/views/ConvertersQml.h"
#include "app/views/ArtCells.h"
#include "app/views/EmberLayer.h"
#include "core/Log.h"

// References the statically linked plugin so the linker keeps it; stays at global scope because
// the macro declares a symbol that a namespace would rename.
Q_IMPORT_QML_PLUGIN(OrvandelStylePlugin)

namespace orv::launcher::views {
namespace {

void LoadFont(const QString& resource) {
  const int id = QFontDatabase::addApplicationFont(resource);
  // Qt returns -1 on failure; ids start at 0, so 0 is a valid font.
  if (id < 0) {
    core::Log::Warn("Display font " + resource.toStdString() + " could not be loaded");
    return;
  }
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  core::Log::Write("INFO", "Display font " + resource.toStdString() + ": " +
                               families.join(QStringLiteral(", ")).toStdString());
}

}  // namespace

void RegisterNativeTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  // The factory runs once per engine, which then owns the returned object.
  qmlRegisterSingletonType<ConvertersQml>("Orvandel.Native", 1, 0, "Converters",
                                          [](QQmlEngine*, QJSEngine*) -> QObject* { return new ConvertersQml(); });
  qmlRegisterType<EmberLayer>("Orvandel.Native", 1, 0, "EmberLayer");
  qmlRegisterType<ArtCells>("Orvandel.Native", 1, 0, "ArtCells");
}

void RegisterQmlTypes() {
  static bool done = false;
  if (done) return;
  done = true;

  QQuickStyle::setStyle(QStringLiteral("OrvandelStyle"));
  // Supplies the controls that OrvandelStyle does not implement.
  QQuickStyle::setFallbackStyle(QStringLiteral("Universal"));

  LoadFont(QStringLiteral(":/Assets/Fonts/Cinzel.ttf"));
  LoadFont(QStringLiteral(":/Assets/Fonts/Cinzel-Bold.ttf"));
  RegisterNativeTypes();
}

}  // namespace orv::launcher::views
