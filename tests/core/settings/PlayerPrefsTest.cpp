#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "core/Log.h"
#include "core/settings/PlayerPrefs.h"
#include "platform/Registry.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"

using namespace orv::launcher::core;
using orv::platform::Registry;
using orv::platform::RegistryEntries;
using orv::platform::RegistryValue;
using settings::PlayerPrefs;
namespace fs = std::filesystem;

namespace {

constexpr const char* kGame = "Software\\Pelmar\\Orvandel";
constexpr const char* kLegacy = "Software\\Draskel\\Orvandel";

RegistryValue Bytes(std::vector<std::uint8_t> bytes) { return RegistryValue::Binary(std::move(bytes)); }

class PlayerPrefsTest : public ::testing::Test {
 protected:
  Registry Hive() const { return Registry::CurrentUser(); }
  void Put(const std::string& name, const RegistryValue& value) { Hive().SetValue(kGame, PlayerPrefs::ValueName(name), value); }
  std::optional<RegistryValue> Stored(const std::string& name) const {
    return Hive().GetValue(kGame, PlayerPrefs::ValueName(name));
  }

  orv::tests::SandboxHome m_home;
  PlayerPrefs m_prefs{kGame};
};

// Collects the log of one test in a folder of its own.
class PrefsLogTest : public PlayerPrefsTest {
 protected:
  void SetUp() override { Log::Init(m_logs.Path()); }
  void TearDown() override { Log::Reset(); }
  std::string LogText() const {
    std::string all;
    for (const auto& entry : fs::directory_iterator(m_logs.Path())) all += orv::tests::ReadFile(entry.path());
    return all;
  }
  orv::tests::TempDir m_logs;
};

}  // namespace

TEST(PlayerPrefsNamingTest, EngineHashAndValueNames) {
  struct Case {
    const char* name;
    std::uint32_t hash;
    const char* valueName;
  };
  const Case cases[] = {
      {"UnityGraphicsQuality", 1669003810u, "UnityGraphicsQuality_h1669003810"},
      {"abc", 193409669u, "abc_h193409669"},
      {"", 5381u, "_h5381"},
      {"Settings", 649772672u, "Settings_h649772672"},
      // Each UTF-8 byte counts, and a hash with the top bit set is written unsigned.
      {"\xC3\xA9", 5857935u, "\xC3\xA9_h5857935"},
      {"MusicVolume", 3041295148u, "MusicVolume_h3041295148"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PlayerPrefs::Hash(c.name), c.hash) << c.name;
    EXPECT_EQ(PlayerPrefs::ValueName(c.name), c.valueName) << c.name;
  }
}

TEST_F(PlayerPrefsTest, TextsAreUtf8BytesEndedByOneZero) {
  m_prefs.SetString("Settings", "");
  EXPECT_EQ(Stored("Settings"), Bytes({0}));
  EXPECT_EQ(m_prefs.GetString("Settings"), "");

  m_prefs.SetString("Settings", "{\"n\":\"\xC3\xA9\"}");
  EXPECT_EQ(Stored("Settings"), Bytes({'{', '"', 'n', '"', ':', '"', 0xC3, 0xA9, '"', '}', 0}));
  EXPECT_EQ(m_prefs.GetString("Settings"), "{\"n\":\"\xC3\xA9\"}");
}

TEST_F(PlayerPrefsTest, TextReadTolerances) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string text;
  };
  const Case cases[] = {
      {{'a', 'b', 0, 'c', 0}, "ab"},  // up to the first 0
      {{'a', 'b'}, "ab"},              // no terminator: all bytes
      {{}, ""},
      {{0}, ""},
      {{'a', 0xFF, 'b'}, "a\xEF\xBF\xBD" "b"},
      {{0xC3}, "\xEF\xBF\xBD"},                         // cut short
      {{0xE2, 0x82, 'x'}, "\xEF\xBF\xBDx"},             // one replacement for the truncated sequence
      {{0xC0, 0xAF}, "\xEF\xBF\xBD\xEF\xBF\xBD"},       // overlong
      {{0xED, 0xA0, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {{0xF4, 0x90, 0x80, 0x80}, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // beyond U+10FFFF
      {{0xF0, 0x9F, 0x98, 0x80}, "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    Put("Settings", Bytes(c.bytes));
    EXPECT_EQ(m_prefs.GetString("Settings"), c.text);
  }
}

TEST_F(PlayerPrefsTest, AValueOfAnotherKindReadsAsAbsent) {
  Put("Settings", RegistryValue::String("{\"Version\":7}"));
  EXPECT_FALSE(m_prefs.GetString("Settings"));
  Put("Settings", RegistryValue::DWord(7));
  EXPECT_FALSE(m_prefs.GetString("Settings"));

  Put("UnityGraphicsQuality", RegistryValue::QWord(3));
  EXPECT_FALSE(m_prefs.GetInt("UnityGraphicsQuality"));
  Put("UnityGraphicsQuality", Bytes({3, 0, 0, 0}));
  EXPECT_FALSE(m_prefs.GetInt("UnityGraphicsQuality"));
  // Only the hashed name counts.
  Hive().SetValue(kGame, "UnityGraphicsQuality", RegistryValue::DWord(3));
  EXPECT_FALSE(m_prefs.GetInt("UnityGraphicsQuality"));

  // A setter replaces a value of any kind.
  m_prefs.SetInt("UnityGraphicsQuality", 4);
  EXPECT_EQ(Stored("UnityGraphicsQuality"), RegistryValue::DWord(4));
  m_prefs.SetString("Settings", "x");
  EXPECT_EQ(Stored("Settings"), Bytes({'x', 0}));
}

TEST_F(PlayerPrefsTest, IntegersAreSigned32BitDwords) {
  m_prefs.SetInt("UnityGraphicsQuality", -1);
  EXPECT_EQ(Stored("UnityGraphicsQuality"), RegistryValue::DWord(0xFFFFFFFFu));
  EXPECT_EQ(m_prefs.GetInt("UnityGraphicsQuality"), -1);
  Put("UnityGraphicsQuality", RegistryValue::DWord(0x80000000u));
  EXPECT_EQ(m_prefs.GetInt("UnityGraphicsQuality"), INT32_MIN);
}

TEST_F(PlayerPrefsTest, AMissingKeyReadsEmptyAndSettersCreateIt) {
  EXPECT_FALSE(Hive().KeyExists(kGame));
  EXPECT_FALSE(m_prefs.GetString("Settings"));
  EXPECT_FALSE(m_prefs.GetInt("UnityGraphicsQuality"));
  m_prefs.SetInt("UnityGraphicsQuality", 2);
  EXPECT_TRUE(Hive().KeyExists(kGame));
  PlayerPrefs other("Software\\Some\\Where");
  other.SetString("Settings", "x");
  EXPECT_EQ(other.GetString("Settings"), "x");
}

TEST_F(PlayerPrefsTest, RegistryFailuresPropagate) {
  // The hive's folder cannot exist: a file stands where it would be.
  fs::create_directories(m_home.ConfigHome());
  orv::tests::WriteFile(m_home.ConfigHome() / "Orvandel", "in the way");
  EXPECT_THROW(m_prefs.SetString("Settings", "x"), IoException);
  EXPECT_THROW(m_prefs.SetInt("UnityGraphicsQuality", 1), IoException);
  EXPECT_FALSE(m_prefs.GetString("Settings"));
}

TEST_F(PrefsLogTest, MigrationCarriesOverOnceWithoutOverwriting) {
  Hive().SetValues(kLegacy, {{"Settings_h649772672", Bytes({'o', 'l', 'd', 0})},
                             {"UnityGraphicsQuality_h1669003810", RegistryValue::DWord(2)},
                             {"Path_h1", RegistryValue::ExpandString("%USERPROFILE%\\x")},
                             {"Big_h2", RegistryValue::QWord(1ull << 40)}});
  // The game already has its own quality level, of another kind even.
  Hive().SetValue(kGame, "unitygraphicsquality_h1669003810", RegistryValue::String("mine"));

  EXPECT_TRUE(PlayerPrefs::MigrateLegacy(kGame));
  EXPECT_EQ(Hive().ListValues(kGame),
            (RegistryEntries{{"unitygraphicsquality_h1669003810", RegistryValue::String("mine")},
                             {"Settings_h649772672", Bytes({'o', 'l', 'd', 0})},
                             {"Path_h1", RegistryValue::ExpandString("%USERPROFILE%\\x")},
                             {"Big_h2", RegistryValue::QWord(1ull << 40)},
                             {"Kelto.MigratedFrom.Draskel", RegistryValue::DWord(1)}}));
  EXPECT_NE(LogText().find(" INFO  prefs: carried 3 value(s) from HKCU\\Software\\Draskel\\Orvandel to "
                           "HKCU\\Software\\Pelmar\\Orvandel\r\n"),
            std::string::npos)
      << LogText();
  EXPECT_EQ(m_prefs.GetString("Settings"), "old");

  // Once: later values of the earlier key stay there.
  Hive().SetValue(kLegacy, "New_h3", RegistryValue::DWord(9));
  EXPECT_FALSE(PlayerPrefs::MigrateLegacy(kGame));
  EXPECT_FALSE(Hive().GetValue(kGame, "New_h3"));
}

TEST_F(PrefsLogTest, AMarkerOfAnyKindMeansDone) {
  Hive().SetValue(kLegacy, "Settings_h649772672", Bytes({'o', 0}));
  Hive().SetValue(kGame, "Kelto.MigratedFrom.Draskel", RegistryValue::String("0"));
  EXPECT_FALSE(PlayerPrefs::MigrateLegacy(kGame));
  EXPECT_EQ(Hive().ListValues(kGame).size(), 1u);
}

TEST_F(PrefsLogTest, NoEarlierKeyCreatesTheTargetAndLeavesNoMarker) {
  EXPECT_FALSE(PlayerPrefs::MigrateLegacy(kGame));
  EXPECT_TRUE(Hive().KeyExists(kGame));
  EXPECT_TRUE(Hive().ListValues(kGame).empty());
  EXPECT_EQ(LogText().find("prefs:"), std::string::npos);

  // The first existing key of the list is the source.
  Hive().SetValue("Software\\Second", "B_h1", RegistryValue::DWord(2));
  Hive().CreateKey("Software\\Third");
  EXPECT_TRUE(PlayerPrefs::MigrateLegacy(kGame, std::vector<std::string>{"Software\\First", "Software\\Second", "Software\\Third"}));
  EXPECT_EQ(Hive().GetValue(kGame, "B_h1"), RegistryValue::DWord(2));
}

TEST_F(PrefsLogTest, AnEmptyEarlierKeyStillWritesTheMarker) {
  Hive().CreateKey(kLegacy);
  EXPECT_TRUE(PlayerPrefs::MigrateLegacy(kGame));
  EXPECT_EQ(Hive().ListValues(kGame), (RegistryEntries{{"Kelto.MigratedFrom.Draskel", RegistryValue::DWord(1)}}));
  EXPECT_NE(LogText().find(" INFO  prefs: carried 0 value(s) from HKCU\\Software\\Draskel\\Orvandel to "
                           "HKCU\\Software\\Pelmar\\Orvandel\r\n"),
            std::string::npos);
}

TEST_F(PrefsLogTest, AFailureIsLoggedNotThrown) {
  fs::create_directories(m_home.ConfigHome());
  orv::tests::WriteFile(m_home.ConfigHome() / "Orvandel", "in the way");
  EXPECT_FALSE(PlayerPrefs::MigrateLegacy(kGame));
  EXPECT_NE(LogText().find(" WARN  prefs: legacy carry-over failed: "), std::string::npos) << LogText();
}
