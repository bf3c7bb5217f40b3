#pragma once
// What the settings panel's view model needs from the view model that owns it: the panel's open state
// and the repair run. The main view model implements it, so neither view model owns the other.
#include <QCoroTask>

namespace orv::launcher::viewmodels {

class ISettingsHost {
 public:
  virtual ~ISettingsHost() = default;

  // Whether the settings panel is shown; setting false closes it (through the owner's notifying setter).
  virtual bool SettingsOpen() const = 0;
  virtual void SetSettingsOpen(bool value) = 0;

  // Closes the panel and runs a full verification and repair; reports its own failures on the main
  // screen and never throws.
  virtual QCoro::Task<> RepairAsync() = 0;

 protected:
  ISettingsHost() = default;
  ISettingsHost(const ISettingsHost&) = default;
  ISettingsHost& operator=(const ISettingsHost&) = default;
};

}  // namespace orv::launcher::viewmodels
