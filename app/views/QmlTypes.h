#pragma once
// What the views need before the first QML engine loads: the Controls style, the display font and the
// native types.

namespace orv::launcher::views {

// Call once after the QGuiApplication exists and before any QML is loaded. Selects the launcher's
// Controls style "OrvandelStyle" over the Universal dark style, registers the embedded Cinzel faces
// (family "Cinzel"; a face that fails to load is logged and the views fall back to the default font),
// and registers the converters, the ember layer and the picture cuts under the QML import "Orvandel.Native" 1.0.
// The engine must have "qrc:/" among its import paths, where the static style module lives.
void RegisterQmlTypes();

// Only the native types (the converters singleton "Converters" and the items "EmberLayer" and "ArtCells") under
// "Orvandel.Native" 1.0; RegisterQmlTypes includes it. Repeated calls do nothing.
void RegisterNativeTypes();

}  // namespace orv::launcher::views
