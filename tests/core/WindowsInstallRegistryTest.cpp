/*
 * Checks how the remembered install folder is written to, read from and removed from the registry
 * hive. Each test has its own sandbox home, so the hive starts out absent. Values are planted or
 * inspected directly through Registry and compared with what WindowsInstallRegistry reads or
 * leaves behind.
 */
#include <gtest/gtest.h>

#include "core/WindowsInstallRegistry.h"
#include "platform/Registry.h"
#include "tests/support/SandboxHome.h"

using namespace orv::launcher::core;
using orv::platform::Registry;
using orv::platform::RegistryValue;
namespace fs = std::filesystem;

TEST(WindowsInstallRegistry, WritesPlainTextAndForgetsTheValueButKeepsTheKey) {
  orv::tests::SandboxHome home;
  WindowsInstallRegistry registry;
  auto hive = Registry::CurrentUser();

  registry.SetInstallDir(std::nullopt);  // nothing remembered yet: no error, nothing created
  EXPECT_FALSE(fs::exists(hive.File()));

  hive.SetValue("Software\\Orvandel", "Other", RegistryValue::DWord(1));
  // Planted as an expandable value so that the next write has to replace the type as well as the
  // text; the comparison below expects a plain string.
  hive.SetValue("Software\\Orvandel", "InstallDir", RegistryValue::ExpandString("%HOME%/x"));
  registry.SetInstallDir("/games/Orvandel");
  EXPECT_EQ(hive.GetValue("Software\\Orvandel", "InstallDir"), RegistryValue::String("/games/Orvandel"));
  EXPECT_EQ(registry.InstallDir(), "/games/Orvandel");

  // Forgetting removes the one value and leaves its neighbour under the same key.
  registry.SetInstallDir(std::nullopt);
  EXPECT_FALSE(hive.GetValue("Software\\Orvandel", "InstallDir"));
  EXPECT_EQ(hive.GetValue("Software\\Orvandel", "Other"), RegistryValue::DWord(1));
  EXPECT_EQ(registry.InstallDir(), std::nullopt);
  // Repeated with the key present but the value already gone, which must not throw either.
  registry.SetInstallDir(std::nullopt);
}

// An unset name keeps both its percent signs, and the scan goes on behind the second one. So in
// "%ORV_TEST_UNSET%ORV_TEST_A%" the rest has no opening sign and stays as text, while a doubled
// sign in the middle opens a new reference and gives "/a".
TEST(WindowsInstallRegistry, ExpandsPercentReferencesToSetVariablesOnly) {
  orv::tests::SandboxHome home;
  ::setenv("ORV_TEST_A", "/a", 1);
  ::unsetenv("ORV_TEST_UNSET");
  ::setenv("ORV_TEST_EMPTY", "", 1);
  WindowsInstallRegistry registry;
  struct Case {
    const char* stored;
    // nullopt when the expanded text is empty: such a value reads as if no folder were remembered.
    std::optional<std::string> read;
  } cases[] = {
      {"%ORV_TEST_A%/g", "/a/g"},
      {"%ORV_TEST_A%%ORV_TEST_A%", "/a/a"},
      {"%ORV_TEST_UNSET%/g", "%ORV_TEST_UNSET%/g"},
      {"%ORV_TEST_UNSET%ORV_TEST_A%", "%ORV_TEST_UNSET%ORV_TEST_A%"},
      {"%ORV_TEST_UNSET%%ORV_TEST_A%", "%ORV_TEST_UNSET%/a"},
      {"100%/%%/%ORV_TEST_A", "100%/%%/%ORV_TEST_A"},
      {"$ORV_TEST_A/g", "$ORV_TEST_A/g"},
      {"%ORV_TEST_EMPTY%", std::nullopt},  // empty after expansion
  };
  for (const auto& c : cases) {
    // Each row overwrites the same value, so no cleanup is needed between them.
    Registry::CurrentUser().SetValue("Software\\Orvandel", "InstallDir", RegistryValue::ExpandString(c.stored));
    EXPECT_EQ(registry.InstallDir(), c.read) << c.stored;
  }
  ::unsetenv("ORV_TEST_A");
  ::unsetenv("ORV_TEST_EMPTY");
}
