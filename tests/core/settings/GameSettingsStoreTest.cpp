/*
 * Exercises GameSettingsStore, which edits the JSON document the game keeps in its preferences
 * under "Settings". A test usually puts a blob in place, loads it, changes values through the
 * accessors and then looks at the document or at the saved bytes. Changes stay in memory until
 * Save, which needs a successful Load first; the quality level is the exception and goes to its
 * own preference at once. Members that were not changed must keep their order and the spelling of
 * their numbers, even where a double could not hold them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/Base64.h"
#include "core/Errors.h"
#include "core/settings/GameSettingsStore.h"
#include "core/settings/PrefsFile.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"

using namespace orv::launcher::core;
using settings::GameSettingsStore;
using settings::PlayerPrefs;
using settings::RawJson;

namespace {

constexpr const char* kKey = "Software\\Pelmar\\Orvandel";

class GameSettingsStoreTest : public ::testing::Test {
 protected:
  void PutBlob(const std::string& text) { m_prefs.SetString("Settings", text); }
  // The bytes the game's prefs file holds for the blob.
  std::string StoredBytes() const {
    // Opens the file separately instead of asking m_prefs, so the check sees what really reached
    // the disk, where the blob is held as Base64. A missing entry or bad Base64 is recorded as a
    // failure and gives an empty string, so nothing empty is dereferenced.
    auto entries = settings::PrefsFile(m_prefs.File()).Read();
    const auto* entry = entries ? settings::PrefsFile::Find(*entries, "Settings") : nullptr;
    EXPECT_TRUE(entry && entry->Type == "string");
    auto bytes = entry ? Base64::Decode(entry->Text) : std::nullopt;
    EXPECT_TRUE(bytes);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }
  // The text must be an object with "Version":7, or the expectation fails. The store is returned
  // even then, so the calling test goes on with an empty document.
  GameSettingsStore Loaded(const std::string& text) {
    PutBlob(text);
    GameSettingsStore store(m_prefs);
    store.Load();
    EXPECT_TRUE(store.Loaded()) << text;
    return store;
  }

  // Members are built in the order they are declared, so the sandbox is in place before the
  // preferences are created and is taken down after them.
  orv::tests::SandboxHome m_home;
  PlayerPrefs m_prefs{kKey};
};

}  // namespace

TEST_F(GameSettingsStoreTest, SaveKeepsEverythingItDidNotChange) {
  // The odd spellings are the point of this blob: 0.60, 3E1, -0, 1e400 and a 30-digit integer
  // would all change or be lost on the way through a double. Each has to be carried along as text.
  GameSettingsStore store = Loaded(
      "{\"Version\":7, \"MaxFrameRate\":5,\"ViewDistance\":0.60,\"Resolution\":{\"w\":2560,\"h\":1440,\"hz\":143.998},"
      "\"MusicVolume\":0.1000000000000000055511,\"SFXVolume\":1e400,\"Offset\":-0,\"Dust\":-1E-400,"
      "\"AccountId\":123456789012345678901234567890,\"Player\":\"\xC3\x86nwyn \\u2694\",\"Keys\":[1,2,3E1],"
      "\"Bloom\":true,\"LiteMode\":false,\"Deep\":[[[{\"x\":[]}]]]}");
  store.SetMaxFrameRate(7);
  // Replaces the existing LiteMode where it stands and also sets a second member, LiteModeSetted,
  // which this blob lacks and which is therefore added at the end.
  store.SetLiteMode(true);
  store.SetInterfaceScale(1.25f);
  // Data gives direct access to the document, here for a member that is set without an accessor of
  // its own.
  store.Data().Set("ShowPets", RawJson::Bool(false));
  store.Save();
  EXPECT_EQ(StoredBytes(),
            std::string("{\"Version\":7,\"MaxFrameRate\":7,\"ViewDistance\":0.60,\"Resolution\":{\"w\":2560,\"h\":1440,"
                        "\"hz\":143.998},\"MusicVolume\":0.1000000000000000055511,\"SFXVolume\":1e400,\"Offset\":-0,"
                        "\"Dust\":-1E-400,\"AccountId\":123456789012345678901234567890,\"Player\":\"\\u00c6nwyn \\u2694\","
                        "\"Keys\":[1,2,3E1],\"Bloom\":true,\"LiteMode\":true,\"Deep\":[[[{\"x\":[]}]]],"
                        "\"LiteModeSetted\":true,\"InterfaceScale\":1.25,\"ShowPets\":false}"));
}

TEST_F(GameSettingsStoreTest, SaveKeepsVersionInItsPlace) {
  GameSettingsStore first = Loaded(R"({"Version":7})");
  first.Save();
  EXPECT_EQ(StoredBytes(), "{\"Version\":7}");

  GameSettingsStore later = Loaded(R"({"A":1,"Version":7,"B":"x"})");
  // Version is neither moved nor rewritten by the save, even from the middle of the object; the
  // new member goes behind the last one.
  later.SetGrassLevel(2);
  later.Save();
  EXPECT_EQ(StoredBytes(), "{\"A\":1,\"Version\":7,\"B\":\"x\",\"GrassLevel\":2}");
}

TEST_F(GameSettingsStoreTest, LoadAcceptsOnlyAnObjectOfVersionSeven) {
  // Ignored means that Load returns normally with an empty, unloaded store; Fails means that it
  // throws a JsonException.
  enum Outcome { Accepted, Ignored, Fails };
  struct Case {
    std::string blob;
    Outcome outcome;
  };
  // The line runs between no usable settings and a malformed version. Text that does not parse, a
  // document that is not an object, a Version that is absent or null and another integer are
  // ignored. A Version of the wrong kind, with a fraction or exponent, or outside 32 bits throws.
  // The "Deep" row has 64 arrays inside the root object, which makes 65 levels and counts as text
  // that does not parse.
  const std::vector<Case> cases = {
      {R"({"Version":7})", Accepted},
      {R"({"A":[1,{"b":null}],"Version":7})", Accepted},
      {R"({"Version":6})", Ignored},
      {R"({"Version":8})", Ignored},
      {R"({"Version":-0})", Ignored},
      {R"({"Version":null})", Ignored},
      {R"({"version":7})", Ignored},
      {R"({})", Ignored},
      {R"([{"Version":7}])", Ignored},
      {R"("Version")", Ignored},
      {"7", Ignored},
      {"", Ignored},
      {"not json", Ignored},
      {R"({"Version":7,})", Ignored},
      {R"({"Version":7} {})", Ignored},
      {R"({"Version":7 /* seven */})", Ignored},
      {R"({"Version":7,"Bad":"\ud800"})", Ignored},
      {R"({"Version":7,"a":1.5+2})", Ignored},
      {R"({"Version":7,"a":00})", Ignored},
      {std::string(R"({"Version":7})") + '\0' + "{{{", Ignored},
      {R"({"Version":7,"Deep":)" + std::string(64, '[') + std::string(64, ']') + "}", Ignored},
      {R"({"Version":"7"})", Fails},
      {R"({"Version":7.0})", Fails},
      {R"({"Version":7e0})", Fails},
      {R"({"Version":true})", Fails},
      {R"({"Version":[7]})", Fails},
      {R"({"Version":2147483648})", Fails},
      {R"({"Version":-2147483649})", Fails},
      {R"({"Version":1e400})", Fails},
  };
  for (const auto& c : cases) {
    PutBlob(c.blob);
    GameSettingsStore store(m_prefs);
    if (c.outcome == Fails) {
      EXPECT_THROW(store.Load(), JsonException) << c.blob;
    } else {
      EXPECT_NO_THROW(store.Load()) << c.blob;
    }
    // Checked after a throw as well: a failed Load must leave the store unloaded and its document
    // empty, not half filled.
    EXPECT_EQ(store.Loaded(), c.outcome == Accepted) << c.blob;
    if (c.outcome != Accepted) {
      EXPECT_EQ(store.Data().Dump(), "{}") << c.blob;
    }
  }
}

TEST_F(GameSettingsStoreTest, ReloadingABadBlobEmptiesTheStore) {
  GameSettingsStore store = Loaded(R"({"Version":7,"GrassLevel":1})");
  PutBlob(R"({"Version":8,"GrassLevel":1})");
  store.Load();
  EXPECT_FALSE(store.Loaded());
  EXPECT_EQ(store.Data().Dump(), "{}");
  // Both blobs say 1, so the default 3 shows that neither the earlier document nor the refused one
  // is still being read.
  EXPECT_EQ(store.GrassLevel(), 3);

  PutBlob(R"({"Version":"7"})");
  EXPECT_THROW(store.Load(), JsonException);
  EXPECT_FALSE(store.Loaded());
}

TEST_F(GameSettingsStoreTest, NoBlobMeansNothingToSave) {
  GameSettingsStore store(m_prefs);
  store.Load();
  EXPECT_FALSE(store.Loaded());
  // Accessors work on the empty document; Save refuses it.
  store.SetMaxFrameRate(3);
  EXPECT_EQ(store.MaxFrameRate(), 3);
  try {
    store.Save();
    FAIL() << "Save of an unloaded store";
  } catch (const InvalidOperationException& e) {
    // The wording is compared in full, so changing the message means changing this test.
    EXPECT_STREQ(e.what(), "No game settings yet; start the game once first.");
  }
  // The refused Save must not leave an entry behind, since that would look like settings the game
  // had written.
  EXPECT_FALSE(m_prefs.GetString("Settings"));
}

TEST_F(GameSettingsStoreTest, DefaultsOfABareBlob) {
  GameSettingsStore store = Loaded(R"({"Version":7})");
  // The named accessors bring their own defaults when a member is absent, while GetBool and
  // GetFloat return the fallback the caller passes.
  EXPECT_EQ(store.MaxFrameRate(), 1);
  EXPECT_EQ(store.AntiAliasing(), 0);
  EXPECT_EQ(store.LightingMode(), 3);
  EXPECT_EQ(store.GrassLevel(), 3);
  EXPECT_EQ(store.DamageViewMode(), 0);
  EXPECT_EQ(store.ViewDistance(), 0.6f);
  EXPECT_EQ(store.InterfaceScale(), 1.0f);
  EXPECT_TRUE(store.GetBool("Bloom", true));
  EXPECT_EQ(store.GetFloat("MusicVolume", 0.25f), 0.25f);
}

TEST_F(GameSettingsStoreTest, ReadsKeepValuesInRange) {
  // Nearly every member is out of range, of the wrong kind or oddly spelled. The named accessors
  // limit what they return: 12 becomes 8, -1 becomes 0, 1.7 becomes 1.0 and 0.2 becomes 0.5.
  GameSettingsStore store = Loaded(
      R"({"Version":7,"MaxFrameRate":12,"AntiAliasing":-1,"LightingMode":2.9,"GrassLevel":"3","DamageViewMode":-0,)"
      R"("ViewDistance":1.7,"InterfaceScale":0.2,"Huge":1e400,"NegHuge":-1e400,"Neg":-2.9,"Wide":99999999999,)"
      R"("Null":null,"T":true,"Zero":0,"Tiny":1e-400,"F":0.1000000000000000055511})");
  EXPECT_EQ(store.MaxFrameRate(), 8);
  EXPECT_EQ(store.AntiAliasing(), 0);
  // The fraction is cut off, not rounded: 2.9 gives 2.
  EXPECT_EQ(store.LightingMode(), 2);
  // A number in quotes is not converted. The 3 here is the accessor's default, which happens to
  // equal the quoted digit.
  EXPECT_EQ(store.GrassLevel(), 3);
  EXPECT_EQ(store.DamageViewMode(), 0);
  EXPECT_EQ(store.ViewDistance(), 1.0f);
  EXPECT_EQ(store.InterfaceScale(), 0.5f);

  // GetInt stops at the ends of the 32-bit range instead of wrapping, even for numbers no double
  // can hold, and cuts towards zero, so -2.9 gives -2. A member of another kind yields the
  // fallback.
  EXPECT_EQ(store.GetInt("Huge", 5), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(store.GetInt("NegHuge", 5), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(store.GetInt("Neg", 5), -2);
  EXPECT_EQ(store.GetInt("Wide", 5), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(store.GetInt("Null", 5), 5);
  EXPECT_EQ(store.GetInt("T", 5), 5);
  // Names are case-sensitive: the blob has MaxFrameRate, so this spelling finds nothing.
  EXPECT_EQ(store.GetInt("maxframerate", 5), 5);
  // GetFloat does not limit its result: a number too large becomes infinity and one too small
  // becomes 0, neither of them the fallback.
  EXPECT_EQ(store.GetFloat("Huge", 0), std::numeric_limits<float>::infinity());
  EXPECT_EQ(store.GetFloat("Tiny", 1), 0.0f);
  EXPECT_EQ(store.GetFloat("F", 1), 0.1f);
  EXPECT_EQ(store.GetFloat("T", 0.5f), 0.5f);
  EXPECT_FALSE(store.GetBool("Zero", false));
  EXPECT_FALSE(store.GetBool("Null", false));
  EXPECT_TRUE(store.GetBool("T", false));
}

TEST_F(GameSettingsStoreTest, WritesKeepValuesInRangeAndSinglePrecision) {
  GameSettingsStore store = Loaded(R"({"Version":7,"ViewDistance":0.5})");
  store.SetViewDistance(0.6f);
  store.SetInterfaceScale(2.0f);
  store.SetMaxFrameRate(-4);
  store.SetAntiAliasing(99);
  store.SetLightingMode(1);
  store.SetDamageViewMode(8);
  // Setters limit the value before storing it, so the lowest integer becomes 0, just as 99 becomes
  // 4 for AntiAliasing and 2.0 becomes 1.5 for the interface scale.
  store.SetGrassLevel(std::numeric_limits<std::int32_t>::min());
  store.SetFloat("MusicVolume", 0.1f);
  store.SetFloat("SFXVolume", 1.0f);
  store.SetLiteMode(false);
  // A float is widened to a double and written with the digits that double needs: 0.6f appears as
  // 0.6000000238418579, while 1.0f is simply 1. ViewDistance was in the blob already and keeps its
  // place ahead of the new members.
  EXPECT_EQ(store.Data().Dump(),
            R"({"Version":7,"ViewDistance":0.6000000238418579,"InterfaceScale":1.5,"MaxFrameRate":0,"AntiAliasing":4,)"
            R"("LightingMode":1,"DamageViewMode":7,"GrassLevel":0,"MusicVolume":0.10000000149011612,"SFXVolume":1,)"
            R"("LiteMode":false,"LiteModeSetted":true})");
  // Narrowing the long decimal gives exactly the float that was set, so writing and reading again
  // does not drift.
  EXPECT_EQ(store.ViewDistance(), 0.6f);
  EXPECT_EQ(store.InterfaceScale(), 1.5f);
}

TEST_F(GameSettingsStoreTest, PresetsSetTheirTableAndTheQualityPreference) {
  // preset is the argument, and quality is the preference expected after limiting it to 0 to 5: -2
  // acts like 0, and 9 like 5.
  struct Case {
    int preset;
    int quality;
    const char* members;  // what the preset adds to {"Version":7}, in order
  };
  // ViewDistance starts at 0.3 and grows by 1/12 per step, so preset 3 gives 0.3 + 3/12 = 0.55.
  // The switches come on at thresholds: AmbientOcclusion and Bloom from 3, ColorLut and
  // ColorSharpen from 4, Sunshine at 5.
  const Case cases[] = {
      {-2, 0, R"("LightingMode":0,"GrassLevel":0,"ViewDistance":0.30000001192092896,"ColorLut":false,"ColorSharpen":false,"Sunshine":false,"AmbientOcclusion":false,"Bloom":false)"},
      {0, 0, R"("LightingMode":0,"GrassLevel":0,"ViewDistance":0.30000001192092896,"ColorLut":false,"ColorSharpen":false,"Sunshine":false,"AmbientOcclusion":false,"Bloom":false)"},
      {1, 1, R"("LightingMode":1,"GrassLevel":1,"ViewDistance":0.38333335518836975,"ColorLut":false,"ColorSharpen":false,"Sunshine":false,"AmbientOcclusion":false,"Bloom":false)"},
      {2, 2, R"("LightingMode":1,"GrassLevel":2,"ViewDistance":0.46666669845581055,"ColorLut":false,"ColorSharpen":false,"Sunshine":false,"AmbientOcclusion":false,"Bloom":false)"},
      {3, 3, R"("LightingMode":2,"GrassLevel":3,"ViewDistance":0.550000011920929,"ColorLut":false,"ColorSharpen":false,"Sunshine":false,"AmbientOcclusion":true,"Bloom":true)"},
      {4, 4, R"("LightingMode":3,"GrassLevel":4,"ViewDistance":0.6333333253860474,"ColorLut":true,"ColorSharpen":true,"Sunshine":false,"AmbientOcclusion":true,"Bloom":true)"},
      {5, 5, R"("LightingMode":3,"GrassLevel":5,"ViewDistance":0.7166666984558105,"ColorLut":true,"ColorSharpen":true,"Sunshine":true,"AmbientOcclusion":true,"Bloom":true)"},
      {9, 5, R"("LightingMode":3,"GrassLevel":5,"ViewDistance":0.7166666984558105,"ColorLut":true,"ColorSharpen":true,"Sunshine":true,"AmbientOcclusion":true,"Bloom":true)"},
  };
  for (const auto& c : cases) {
    GameSettingsStore store = Loaded(R"({"Version":7})");
    store.ApplyPreset(c.preset);
    // SkillBloom, FXAA and CameraResolutionRate get the same values from each preset and follow
    // the varying members, so they are appended once here.
    EXPECT_EQ(store.Data().Dump(), std::string(R"({"Version":7,)") + c.members +
                                       R"(,"SkillBloom":false,"FXAA":false,"CameraResolutionRate":100})")
        << c.preset;
    EXPECT_EQ(m_prefs.GetInt("UnityGraphicsQuality"), c.quality) << c.preset;
    // The preset is not saved with the blob.
    EXPECT_EQ(m_prefs.GetString("Settings"), R"({"Version":7})");
  }
}

TEST_F(GameSettingsStoreTest, QualityLevelIsWrittenAtOnceLoadedOrNot) {
  GameSettingsStore store(m_prefs);
  // None means no choice, so nothing is written and the preference stays absent.
  store.SetQualityLevel(std::nullopt);
  EXPECT_FALSE(m_prefs.GetInt("UnityGraphicsQuality"));
  store.SetQualityLevel(-3);
  EXPECT_EQ(m_prefs.GetInt("UnityGraphicsQuality"), 0);
  store.SetQualityLevel(17);
  EXPECT_EQ(m_prefs.GetInt("UnityGraphicsQuality"), 5);
  // A preset can be applied to a store that was never loaded. The quality preference changes, but
  // the store stays unloaded, so Save would still refuse.
  store.ApplyPreset(3);
  EXPECT_EQ(m_prefs.GetInt("UnityGraphicsQuality"), 3);
  EXPECT_FALSE(store.Loaded());
}

TEST_F(GameSettingsStoreTest, TheBlobTravelsThroughTheGamesPrefsFile) {
  // As the game leaves it: the blob is the Base64 of {"Version":7,"MaxFrameRate":5,"Keep":[1,2]}.
  const std::string before =
      "<unity_prefs version_major=\"1\" version_minor=\"1\">\n"
      "\t<pref name=\"Screenmanager Resolution Width\" type=\"int\">2560</pref>\n"
      "\t<pref name=\"Settings\" type=\"string\">eyJWZXJzaW9uIjo3LCJNYXhGcmFtZVJhdGUiOjUsIktlZXAiOlsxLDJdfQ==</pref>\n"
      "\t<pref name=\"UnityGraphicsQuality\" type=\"int\">2</pref>\n"
      "</unity_prefs>\n";
  // The file is written after m_prefs was built, so the test also requires the preferences to be
  // read when they are asked for, not once at construction.
  orv::tests::WriteFile(m_prefs.File(), before);
  GameSettingsStore store(m_prefs);
  store.Load();
  ASSERT_TRUE(store.Loaded());
  EXPECT_EQ(store.MaxFrameRate(), 5);
  store.SetMaxFrameRate(8);
  store.Save();
  // A second write to the same file. It must keep the blob just saved, along with the resolution
  // entry that none of these calls touches.
  store.SetQualityLevel(4);
  // {"Version":7,"MaxFrameRate":8,"Keep":[1,2]}, and nothing else changed.
  EXPECT_EQ(orv::tests::ReadFile(m_prefs.File()),
            "<unity_prefs version_major=\"1\" version_minor=\"1\">\n"
            "\t<pref name=\"Screenmanager Resolution Width\" type=\"int\">2560</pref>\n"
            "\t<pref name=\"Settings\" type=\"string\">eyJWZXJzaW9uIjo3LCJNYXhGcmFtZVJhdGUiOjgsIktlZXAiOlsxLDJdfQ==</pref>\n"
            "\t<pref name=\"UnityGraphicsQuality\" type=\"int\">4</pref>\n"
            "</unity_prefs>\n");
}
