/*
 * Exercises the uninstall entry of the launcher by writing it with AppsAndFeatures and reading it
 * back through Registry::CurrentUser(). The tests compare the order of the values as well as their
 * contents, so a value that is deleted and added again instead of updated in place shows up as a
 * failure. Write creates the entry, SetGame only refines one that exists, and Remove may be called
 * at any time.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/AppsAndFeatures.h"
#include "core/Errors.h"
#include "core/LauncherConfig.h"
#include "core/Time.h"
#include "platform/Registry.h"
#include "tests/support/SandboxHome.h"

using namespace orv::launcher::core;
using orv::platform::Registry;
using orv::platform::RegistryEntries;
using orv::platform::RegistryValue;
namespace fs = std::filesystem;

namespace {

std::string Today() { return Time::FormatCompactDate(Time::ToLocal(std::chrono::system_clock::now())); }

class AppsAndFeaturesTest : public ::testing::Test {
 protected:
  // Values come back in stored order, which is why the tests below can pick them by position.
  RegistryEntries Entry() const { return Registry::CurrentUser().ListValues(AppsAndFeatures::Key); }
  orv::tests::SandboxHome m_home;
};

}  // namespace

TEST_F(AppsAndFeaturesTest, WriteSetsTheValuesInOrderAndKeepsVersionAndDateOnRewrite) {
  // The day is read before and after the write, so a run that crosses midnight still finds its
  // date among the two.
  std::string before = Today();
  AppsAndFeatures::Write("/home/p/Orvandel Games", "/home/p/Orvandel Games/OrvandelLauncher", "1.0.7");
  // InstallDate is the last of the eleven values that Write sets, so back() reads it.
  std::string date = Entry().back().second.Text;
  EXPECT_TRUE(date == before || date == Today()) << date;
  const std::string site = LauncherConfig::Default().Site;
  auto expected = [&](const char* root, const char* exe, const char* version) {
    // Only the path goes inside the quotes, since it may hold spaces; the icon index and the
    // switch follow the closing quote.
    std::string q = std::string("\"") + exe + "\"";
    return RegistryEntries{
        {"DisplayName", RegistryValue::String("Orvandel")},
        {"Publisher", RegistryValue::String("Orvandel")},
        {"DisplayIcon", RegistryValue::String(q + ",0")},
        {"InstallLocation", RegistryValue::String(root)},
        {"UninstallString", RegistryValue::String(q + " --uninstall")},
        {"QuietUninstallString", RegistryValue::String(q + " --uninstall")},
        {"NoModify", RegistryValue::DWord(1)},
        {"NoRepair", RegistryValue::DWord(1)},
        {"URLInfoAbout", RegistryValue::String(site)},
        {"DisplayVersion", RegistryValue::String(version)},
        {"InstallDate", RegistryValue::String(date)},
    };
  };
  EXPECT_EQ(Entry(), expected("/home/p/Orvandel Games", "/home/p/Orvandel Games/OrvandelLauncher", "1.0.7"));

  // A rewrite changes everything but the version and the date, in place; a value set by others stays.
  Registry::CurrentUser().SetValue(AppsAndFeatures::Key, "Comments", RegistryValue::String("kept"));
  // The rewrite must turn this 0 back into 1 without moving the value from its place before
  // NoRepair.
  Registry::CurrentUser().SetValue(AppsAndFeatures::Key, "NoModify", RegistryValue::DWord(0));
  AppsAndFeatures::Write("/srv/o", "/srv/o/OrvandelLauncher", "1.0.8");
  // 1.0.8 was passed to the rewrite, yet 1.0.7 is expected, because an existing DisplayVersion
  // wins.
  auto again = expected("/srv/o", "/srv/o/OrvandelLauncher", "1.0.7");
  again.emplace_back("Comments", RegistryValue::String("kept"));
  EXPECT_EQ(Entry(), again);
}

TEST_F(AppsAndFeaturesTest, SetGameUpdatesAnExistingEntryOnly) {
  // Without an entry SetGame must leave no trace, neither the key nor the hive file.
  AppsAndFeatures::SetGame("2.3.0", 4096);
  EXPECT_FALSE(Registry::CurrentUser().KeyExists(AppsAndFeatures::Key));
  EXPECT_FALSE(fs::exists(Registry::CurrentUser().File()));

  AppsAndFeatures::Write("/srv/o", "/srv/o/OrvandelLauncher", "1.0.7");
  // Bytes become whole KiB, rounded down and held within 0 to 2147483647. For example 1024 * 1024
  // + 1023 bytes give 1024, while 2147483648 KiB is one too many and gives 2147483647; a negative
  // size gives 0.
  struct Case {
    std::int64_t bytes;
    std::uint32_t kib;
  } cases[] = {
      {5'000'000'000'000, 2147483647}, {1023, 0},          {1024, 1},
      {1024 * 1024 + 1023, 1024},      {2147483647LL * 1024 + 1023, 2147483647},
      {2147483648LL * 1024, 2147483647}, {0, 0},             {-4096, 0},
  };
  for (const auto& c : cases) {
    AppsAndFeatures::SetGame("2.3.0", c.bytes);
    auto entry = Entry();
    // Eleven values from Write plus EstimatedSize; the count stays at twelve over all rounds
    // because SetGame replaces its value.
    ASSERT_EQ(entry.size(), 12u);
    EXPECT_EQ(entry[9], (std::pair<std::string, RegistryValue>{"DisplayVersion", RegistryValue::String("2.3.0")}));
    EXPECT_EQ(entry[11], (std::pair<std::string, RegistryValue>{"EstimatedSize", RegistryValue::DWord(c.kib)}))
        << c.bytes;
  }
  // A later registration keeps the game's version.
  AppsAndFeatures::Write("/srv/o", "/srv/o/OrvandelLauncher", "1.0.9");
  EXPECT_EQ(Registry::CurrentUser().GetValue(AppsAndFeatures::Key, "DisplayVersion"), RegistryValue::String("2.3.0"));
}

TEST_F(AppsAndFeaturesTest, RemoveDeletesTheEntryTreeAndNeverFails) {
  AppsAndFeatures::Remove();  // nothing there
  auto hive = Registry::CurrentUser();
  AppsAndFeatures::Write("/srv/o", "/srv/o/OrvandelLauncher", "1.0.7");
  // A subkey must go together with the entry, while the neighbouring Uninstall key added next must
  // survive.
  hive.SetValue(std::string(AppsAndFeatures::Key) + "\\Sub", "X", RegistryValue::DWord(1));
  hive.SetValue("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Other", "DisplayName",
                RegistryValue::String("Other"));
  AppsAndFeatures::Remove();
  EXPECT_FALSE(hive.KeyExists(AppsAndFeatures::Key));
  EXPECT_EQ(hive.ListSubKeys("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
            (std::vector<std::string>{"Other"}));
  // The entry is already gone here; an exception would fail the test, so no check is needed.
  AppsAndFeatures::Remove();
}

TEST_F(AppsAndFeaturesTest, FailuresOfWriteAndSetGamePropagateRemoveIgnoresThem) {
  // A folder in that place makes file access fail even for root, which missing permissions would
  // not.
  fs::create_directories(Registry::CurrentUser().File());  // a folder in the hive file's place
  EXPECT_THROW(AppsAndFeatures::Write("/srv/o", "/srv/o/OrvandelLauncher", "1.0.7"), IoException);
  EXPECT_THROW(AppsAndFeatures::SetGame("2.3.0", 1), IoException);
  EXPECT_NO_THROW(AppsAndFeatures::Remove());
}
