/*
 * Maintains one per-user registry key, with the flag given to EditValues deciding whether it may
 * be created: Write passes true, SetGame false. The two share DisplayVersion, which Write only
 * seeds and SetGame overwrites, so Write can be repeated without undoing the game's version. Both
 * hand failures to RethrowAsCore, while Remove swallows them.
 */
#include "core/AppsAndFeatures.h"

#include <algorithm>
#include <chrono>

#include "core/Errors.h"
#include "core/LauncherConfig.h"
#include "core/Time.h"
#include "platform/Registry.h"

namespace orv::launcher::core::AppsAndFeatures {

using platform::PutValue;
using platform::Registry;
using platform::RegistryEntries;
using platform::RegistryValue;

void Write(const std::string& installRoot, const std::string& launcherPath, const std::string& version) {
  // The quotes keep a path with spaces in one piece, as in "C:\My Games\a.exe" --uninstall; the
  // icon index and the argument go outside them.
  const std::string quoted = "\"" + launcherPath + "\"";
  const std::string uninstall = quoted + " --uninstall";
  const std::string today = Time::FormatCompactDate(Time::ToLocal(std::chrono::system_clock::now()));
  try {
    Registry::CurrentUser().EditValues(Key, true, [&](RegistryEntries& v) {
      PutValue(v, "DisplayName", RegistryValue::String("Orvandel"));
      PutValue(v, "Publisher", RegistryValue::String("Orvandel"));
      PutValue(v, "DisplayIcon", RegistryValue::String(quoted + ",0"));
      PutValue(v, "InstallLocation", RegistryValue::String(installRoot));
      PutValue(v, "UninstallString", RegistryValue::String(uninstall));
      PutValue(v, "QuietUninstallString", RegistryValue::String(uninstall));
      PutValue(v, "NoModify", RegistryValue::DWord(1));
      PutValue(v, "NoRepair", RegistryValue::DWord(1));
      PutValue(v, "URLInfoAbout", RegistryValue::String(LauncherConfig::Default().Site));
      if (!platform::FindValue(v, "DisplayVersion")) PutValue(v, "DisplayVersion", RegistryValue::String(version));
      if (!platform::FindValue(v, "InstallDate")) PutValue(v, "InstallDate", RegistryValue::String(today));
      return true;
    });
  } catch (...) {
    RethrowAsCore();
  }
}

void SetGame(const std::string& gameVersion, std::int64_t gameBytes) {
  // Clamped before the cast below, where a negative size would wrap to a huge unsigned number:
  // 5000000000 bytes give 4882812, -4096 gives 0.
  const std::int64_t kib = std::clamp<std::int64_t>(gameBytes / 1024, 0, 2147483647);
  try {
    Registry::CurrentUser().EditValues(Key, false, [&](RegistryEntries& v) {
      PutValue(v, "DisplayVersion", RegistryValue::String(gameVersion));
      PutValue(v, "EstimatedSize", RegistryValue::DWord(static_cast<std::uint32_t>(kib)));
      return true;
    });
  } catch (...) {
    RethrowAsCore();
  }
}

// Returns normally either way, so a caller can't tell whether the key is gone.
void Remove() {
  try {
    Registry::CurrentUser().DeleteKeyTree(Key);
  } catch (...) {
  }
}

}  // namespace orv::launcher::core::AppsAndFeatures
