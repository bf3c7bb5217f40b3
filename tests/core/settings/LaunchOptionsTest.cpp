/*
 * Checks that launcher options become JSON text and come back unchanged, which defaults fill the
 * gaps, and which deviations make a text unreadable. The plain tests work on strings: Read turns
 * text into options and ExpectDefaults compares all eight stored values. The fixture tests repeat
 * the trip through a real file in a temporary folder, where Load answers a bad file with defaults
 * and a log warning instead of an exception. The log and the file-fault hook are shared static
 * state, so the fixture sets the log up before each test and clears both afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/Errors.h"
#include "core/InstallLayout.h"
#include "core/Log.h"
#include "core/io/SafeFs.h"
#include "core/settings/LaunchOptions.h"
#include "tests/support/TempDir.h"

using namespace orv::launcher::core;
using settings::LaunchOptions;
using settings::WindowMode;
using Args = std::vector<std::string>;
namespace fs = std::filesystem;

namespace {

// FromJsonText has three outcomes: options, an empty result for the document null, and an
// exception for unreadable text. Turning the empty result into logic_error makes an unexpected
// null fail the test instead of being dereferenced.
LaunchOptions Read(std::string_view text) {
  auto options = LaunchOptions::FromJsonText(text);
  if (!options) throw std::logic_error("the document is null");
  return *options;
}

void ExpectDefaults(const LaunchOptions& o) {
  EXPECT_FALSE(o.OverrideDisplay());
  EXPECT_EQ(o.Width(), 1920);
  EXPECT_EQ(o.Height(), 1080);
  EXPECT_EQ(o.Mode(), WindowMode::Borderless);
  EXPECT_EQ(o.Monitor(), 1);
  EXPECT_TRUE(o.CloseLauncherOnPlay());
  EXPECT_EQ(o.GameWindowCount(), 1);
  EXPECT_EQ(o.MaxDownloadParallelism(), 4);
}

}  // namespace

TEST(LaunchOptionsTest, DefaultsAndTheirFileText) {
  LaunchOptions defaults;
  ExpectDefaults(defaults);
  // Comparing the whole text fixes member order, two-space indent, CRLF line ends and the absence
  // of a newline after the closing brace. The last member is derived from the mode: Borderless
  // gives 1.
  EXPECT_EQ(defaults.ToJsonText(),
            "{\r\n"
            "  \"OverrideDisplay\": false,\r\n"
            "  \"Width\": 1920,\r\n"
            "  \"Height\": 1080,\r\n"
            "  \"Mode\": \"Borderless\",\r\n"
            "  \"Monitor\": 1,\r\n"
            "  \"CloseLauncherOnPlay\": true,\r\n"
            "  \"GameWindowCount\": 1,\r\n"
            "  \"MaxDownloadParallelism\": 4,\r\n"
            "  \"UnityFullScreenMode\": 1\r\n"
            "}");
}

TEST(LaunchOptionsTest, EveryValueSurvivesTheFile) {
  LaunchOptions o;
  o.SetOverrideDisplay(true);
  // Negative and extreme numbers must survive too. The smallest int is spelled -2147483647 - 1
  // further down because 2147483648 alone does not fit an int.
  o.SetWidth(-1280);
  o.SetHeight(2147483647);
  o.SetMode(WindowMode::Windowed);
  o.SetMonitor(-2147483647 - 1);
  o.SetCloseLauncherOnPlay(false);
  o.SetGameWindowCount(3);
  o.SetMaxDownloadParallelism(0);
  const std::string text = o.ToJsonText();
  EXPECT_NE(text.find("\"Mode\": \"Windowed\",\r\n"), std::string::npos);
  // Windowed has the enum value 2 but is written here as 3, so the two numberings must not be
  // mixed up.
  EXPECT_NE(text.find("\"UnityFullScreenMode\": 3\r\n}"), std::string::npos);
  // Writing the parsed options again and comparing texts covers every member at once, as each of
  // them appears in the text.
  EXPECT_EQ(Read(text).ToJsonText(), text);

  // A mode that names no member is written as its number and read back as it was.
  o.SetMode(static_cast<WindowMode>(7));
  EXPECT_NE(o.ToJsonText().find("\"Mode\": 7,\r\n"), std::string::npos);
  EXPECT_EQ(Read(o.ToJsonText()).Mode(), static_cast<WindowMode>(7));
  o.SetMode(static_cast<WindowMode>(-1));
  EXPECT_NE(o.ToJsonText().find("\"Mode\": -1,\r\n"), std::string::npos);
}

TEST(LaunchOptionsTest, ReadingIsExactAboutNamesAndTolerantAboutAbsence) {
  LaunchOptions width = Read(R"({"Width":1280})");
  EXPECT_EQ(width.Width(), 1280);
  EXPECT_EQ(width.Height(), 1080);

  // Other names, other letter cases and the computed member are skipped, whatever their value.
  ExpectDefaults(Read(
      R"({"width":5,"Extra":{"a":[1,null]},"UnityFullScreenMode":"anything","OVERRIDEDISPLAY":true})"));
  // A value under an unknown name has to be valid JSON but need not fit a number type: 1e400 is
  // beyond a double, and the 400 nines are beyond any integer type, yet both are skipped.
  ExpectDefaults(Read(R"({"Huge":1e400,"Deep":[-1e99999,)" + std::string(400, '9') + "]}"));
  // A member given twice takes its last value.
  EXPECT_EQ(Read(R"({"Width":5,"Height":6,"Width":7})").Width(), 7);
  ExpectDefaults(Read("{}"));
  EXPECT_FALSE(LaunchOptions::FromJsonText("null"));

  // The 0 in the file has no effect. The getter derives its answer from the mode, so Windowed
  // gives 3 although the text said otherwise.
  LaunchOptions file = Read(R"({"UnityFullScreenMode":0,"Mode":"Windowed"})");
  EXPECT_EQ(file.Mode(), WindowMode::Windowed);
  EXPECT_EQ(file.UnityFullScreenMode(), 3);
}

TEST(LaunchOptionsTest, ModeAcceptsNamesInAnyCaseOrIntegers) {
  struct Case {
    const char* json;
    int mode;
  };
  // Member names are matched exactly, but mode names in any letter case. The numbers show the
  // enum: borderless 0, exclusive 1, windowed 2. An integer that names no mode, such as 7 or -5,
  // is kept.
  const Case cases[] = {
      {R"("windowed")", 2}, {R"("EXCLUSIVE")", 1}, {R"("bOrDeRlEsS")", 0}, {"2", 2},
      {"7", 7},             {"-5", -5},            {"2147483647", 2147483647},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(Read(std::string("{\"Mode\":") + c.json + "}").Mode()), c.mode)
        << c.json;
  }
}

TEST(LaunchOptionsTest, AnyOtherDeviationMakesTheTextUnreadable) {
  // One bad member spoils the whole text, and nothing is converted: "1280" is not taken as 1280,
  // nor 1280.0 as an integer. 2147483648 is one above the int range and -2147483649 one below it.
  // The 70 nested arrays are well formed but too deep, even under an ignored name. The NUL case
  // passes its length of 6, because a plain C string would end after {} and be accepted.
  const std::string rejected[] = {
      "",
      "[]",
      "1",
      "{\"Width\":1280,}",
      "{\"Width\":1280 /* px */}",
      "// options\n{}",
      "{\"Width\":1280}{}",
      R"({"Width":"1280"})",
      R"({"Width":1280.0})",
      R"({"Width":1e3})",
      R"({"Width":2147483648})",
      R"({"Height":-2147483649})",
      R"({"Monitor":null})",
      R"({"OverrideDisplay":null})",
      R"({"OverrideDisplay":1})",
      R"({"CloseLauncherOnPlay":"true"})",
      R"({"Mode":"Fullscreen"})",
      R"({"Mode":"2"})",
      R"({"Mode":" Windowed"})",
      R"({"Mode":2.0})",
      R"({"Mode":null})",
      R"({"GameWindowCount":[1]})",
      R"({"MaxDownloadParallelism":true})",
      // a wrong-typed occurrence spoils the file, before or after a good one
      R"({"Width":"x","Width":5})",
      R"({"Width":5,"Width":"x"})",
      R"({"Mode":"Fullscreen","Mode":2})",
      R"({"OverrideDisplay":null,"OverrideDisplay":true})",
      // numbers that are no JSON numbers, and a NUL byte after the object
      R"({"Width":00})",
      R"({"Width":-00})",
      R"({"Width":1.5+2})",
      R"({"Extra":[1e5.]})",
      std::string("{}\0{{{", 6),
      "{\"Extra\":" + std::string(70, '[') + std::string(70, ']') + "}",
  };
  for (const auto& text : rejected) {
    // Another exception type would fail here as well, so callers can rely on catching
    // JsonException for every unreadable text.
    EXPECT_THROW(LaunchOptions::FromJsonText(text), JsonException) << text;
  }
}

TEST(LaunchOptionsTest, GameWindowCountStaysWithinOneToFive) {
  struct Case {
    int in;
    int stored;
  };
  // The setter and the reader must apply the same limits, so each input goes through both. 9 and 6
  // become 5, while 0, -3 and the smallest int become 1; an out-of-range count in a file is
  // corrected, not rejected.
  const Case cases[] = {{9, 5}, {6, 5}, {5, 5}, {1, 1}, {0, 1}, {-3, 1}, {-2147483647 - 1, 1}};
  for (const auto& c : cases) {
    LaunchOptions o;
    o.SetGameWindowCount(c.in);
    EXPECT_EQ(o.GameWindowCount(), c.stored) << c.in;
    EXPECT_EQ(Read("{\"GameWindowCount\":" + std::to_string(c.in) + "}").GameWindowCount(),
              c.stored)
        << c.in;
  }
}

TEST(LaunchOptionsTest, GameArgsAndFullScreenMode) {
  struct Case {
    bool override;
    int width, height, mode, monitor;
    Args args;
    int unityMode;
  };
  // Mode 0 maps to 1, mode 1 to 0 and mode 2 to 3; the unknown mode 7 is treated like borderless.
  // The -screen-fullscreen argument is 0 for windowed and 1 otherwise. Odd sizes and monitors are
  // passed on as they are. Without the override there are no arguments at all, yet the last row
  // still expects 3 for the full-screen mode.
  const std::vector<Case> cases = {
      {true, 1920, 1080, 0, 1,
       {"-screen-width", "1920", "-screen-height", "1080", "-window-mode", "borderless", "-screen-fullscreen", "1",
        "-monitor", "1"},
       1},
      {true, 1280, 720, 2, 2,
       {"-screen-width", "1280", "-screen-height", "720", "-window-mode", "windowed", "-screen-fullscreen", "0",
        "-monitor", "2"},
       3},
      {true, 2560, 1440, 1, 0,
       {"-screen-width", "2560", "-screen-height", "1440", "-window-mode", "exclusive", "-screen-fullscreen", "1",
        "-monitor", "0"},
       0},
      {true, -640, 0, 7, -1,
       {"-screen-width", "-640", "-screen-height", "0", "-window-mode", "borderless", "-screen-fullscreen", "1",
        "-monitor", "-1"},
       1},
      {false, 1280, 720, 2, 2, {}, 3},
  };
  for (const auto& c : cases) {
    LaunchOptions o;
    o.SetOverrideDisplay(c.override);
    o.SetWidth(c.width);
    o.SetHeight(c.height);
    o.SetMode(static_cast<WindowMode>(c.mode));
    o.SetMonitor(c.monitor);
    EXPECT_EQ(o.GameArgs(), c.args) << c.mode;
    EXPECT_EQ(o.UnityFullScreenMode(), c.unityMode) << c.mode;
  }
}

namespace {

// An install's options file, with the log of the test in a folder of its own.
class LaunchOptionsFileTest : public ::testing::Test {
 protected:
  void SetUp() override { Log::Init(m_dir / "logs"); }
  // The fault hook is static, so one left in place would also break the saves of later tests in
  // the same process.
  void TearDown() override {
    Log::Reset();
    io::SafeFs::SetFaultForTests({});
  }
  // Directory order is unspecified, so the joined text suits searches for a phrase but not checks
  // of order across files.
  std::string LogText() const {
    std::string all;
    for (const auto& entry : fs::directory_iterator(m_dir / "logs")) all += orv::tests::ReadFile(entry.path());
    return all;
  }

  // Members are initialised in the order of declaration: the layout needs the folder, and the file
  // path needs the layout. Reordering them would read an object before it is constructed.
  orv::tests::TempDir m_dir;
  InstallLayout m_layout{"Game", m_dir.Path() / "install"};
  fs::path m_file = m_layout.Prefs();
};

}  // namespace

TEST_F(LaunchOptionsFileTest, NoFileGivesTheDefaults) {
  ExpectDefaults(LaunchOptions::Load(m_file));
  // A file that does not exist is an ordinary first start and must not be reported as unreadable.
  EXPECT_EQ(LogText().find("unreadable"), std::string::npos);
}

TEST_F(LaunchOptionsFileTest, SaveWritesTheFileAndLoadReadsItBack) {
  LaunchOptions options;
  options.Save(m_file);
  EXPECT_EQ(orv::tests::ReadFile(m_file), options.ToJsonText());
  // The temporary name beside the target must be gone once Save returns.
  EXPECT_FALSE(fs::exists(m_file.string() + ".tmp"));

  options.SetOverrideDisplay(true);
  options.SetWidth(1280);
  options.SetHeight(720);
  options.SetMode(WindowMode::Windowed);
  options.SetMonitor(2);
  options.SetCloseLauncherOnPlay(false);
  options.SetGameWindowCount(4);
  options.SetMaxDownloadParallelism(8);
  options.Save(m_file);
  EXPECT_EQ(LaunchOptions::Load(m_file).ToJsonText(), options.ToJsonText());
}

TEST_F(LaunchOptionsFileTest, AnUnreadableFileGivesTheDefaultsAndAWarning) {
  // The width alone would be valid, but the unknown mode name makes the file unreadable.
  // ExpectDefaults therefore wants 1920, not a half-applied 1280.
  orv::tests::WriteFile(m_file, R"({"Width":1280,"Mode":"Fullscreen"})");
  ExpectDefaults(LaunchOptions::Load(m_file));
  EXPECT_NE(LogText().find(" WARN  unreadable launcher-prefs.json: "), std::string::npos) << LogText();

  // The document null is no options at all, and no damage.
  orv::tests::WriteFile(m_file, "null");
  // The log starts afresh because the warning from the first half would otherwise still be found
  // below. It is closed before its folder is removed.
  Log::Reset();
  fs::remove_all(m_dir / "logs");
  Log::Init(m_dir / "logs");
  ExpectDefaults(LaunchOptions::Load(m_file));
  EXPECT_EQ(LogText().find("unreadable"), std::string::npos);
}

TEST_F(LaunchOptionsFileTest, AMalformedNumberIsAnUnreadableFile) {
  orv::tests::WriteFile(m_file, R"({"Width":00})");
  ExpectDefaults(LaunchOptions::Load(m_file));
  EXPECT_NE(LogText().find(" WARN  unreadable launcher-prefs.json: "), std::string::npos) << LogText();
}

TEST_F(LaunchOptionsFileTest, AFailedSaveKeepsThePreviousFile) {
  LaunchOptions first;
  first.SetWidth(1280);
  first.Save(m_file);
  // Installed only after the first save, so that one succeeds. The hook receives the name of each
  // step and throws at "write", which stands in for a full disk.
  io::SafeFs::SetFaultForTests([](std::string_view step, const fs::path&) {
    if (step == "write") throw IoException(IoErrorKind::DiskFull, "No space left on device");
  });
  LaunchOptions second;
  second.SetWidth(640);
  try {
    second.Save(m_file);
    FAIL() << "the save should fail";
  } catch (const IoException& e) {
    EXPECT_EQ(e.Kind(), IoErrorKind::DiskFull);
  }
  // The old text must still be complete, so a failed write may not have touched the target file
  // itself.
  EXPECT_EQ(orv::tests::ReadFile(m_file), first.ToJsonText());
}
