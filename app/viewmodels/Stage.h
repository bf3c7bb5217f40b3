#pragma once
// The main screen's states and the orb's symbols, as Qt enumerations so QML reads names and numbers.
#include <QObject>

namespace orv::launcher::viewmodels {
Q_NAMESPACE

enum class Stage {
  Starting = 0,
  Install = 1,
  SelfUpdate = 2,
  Checking = 3,
  Verifying = 4,
  Downloading = 5,
  Applying = 6,
  Ready = 7,
  Playing = 8,
  Offline = 9,
  Maintenance = 10,
  Error = 11,
};
Q_ENUM_NS(Stage)

enum class OrbGlyph {
  Play = 0,
  Download = 1,
  Busy = 2,
  Retry = 3,
  Wait = 4,
};
Q_ENUM_NS(OrbGlyph)

}  // namespace orv::launcher::viewmodels
