/*
 * Checks how the launcher decides where the game is installed and how a folder picked by hand
 * becomes an install root. Resolve tries the remembered registry value first, then the launcher's
 * own folder, then the default root, and stores a folder it adopts. The fixture puts hive and
 * folders inside a sandbox home, so the tests build a disk layout, call the locator, and compare
 * both the returned location and what the registry holds afterwards. Results are compared as whole
 * InstallLocation values.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <vector>

#include "core/InstallLayout.h"
#include "core/InstallLocator.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/Time.h"
#include "core/WindowsInstallRegistry.h"
#include "platform/Registry.h"
#include "tests/support/SandboxHome.h"

using namespace orv::launcher::core;
using orv::platform::Registry;
using orv::platform::RegistryValue;
using orv::tests::ReadFile;
using orv::tests::WriteFile;
namespace fs = std::filesystem;

namespace orv::launcher::core {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the namespace
// of InstallLocation; elsewhere a failed comparison would print without readable fields.
void PrintTo(const InstallLocation& l, std::ostream* os) {
  *os << "{kind " << ToString(l.Kind) << ", root " << l.Root << ", missing "
      << (l.MissingDir ? l.MissingDir->string() : "none") << "}";
}
}  // namespace orv::launcher::core

namespace {

// Relative to the sandbox home; the rows expect InstallLayout::DefaultRoot() to give this same
// folder there.
constexpr const char* kDefault = ".local/share/Programs/Orvandel";

class InstallLocatorTest : public ::testing::Test {
 protected:
  // "~" at the start stands for the sandbox home.
  std::string At(const std::string& rel) const {
    // Only a leading "~" is replaced and the rest is kept as written, so "~/inst//" keeps both
    // trailing separators and "%ORV_TEST_INSTALLS%/inst" passes through unchanged.
    return rel.rfind("~", 0) == 0 ? m_home.Home().string() + rel.substr(1) : rel;
  }
  fs::path Path(const char* rel) const { return m_home.Home() / rel; }
  Registry Hive() const { return Registry::CurrentUser(); }
  std::optional<RegistryValue> Remembered() const { return Hive().GetValue("Software\\Orvandel", "InstallDir"); }

  // Declared before the registry wrapper, so the sandbox is in place before the wrapper is built
  // and is torn down after it.
  orv::tests::SandboxHome m_home;
  WindowsInstallRegistry m_registry;
};

}  // namespace

// A remembered root needs only its .orv folder to be found, while an unremembered one needs more,
// .orv with Game or with a state file, before it is adopted. Adoption rewrites InstallDir; Found
// and Missing leave the stored text alone, trailing separators included.
TEST_F(InstallLocatorTest, ResolveDecisionTable) {
  ::setenv("ORV_TEST_INSTALLS", m_home.Home().c_str(), 1);
  const std::string d = kDefault;
  struct Case {
    const char* name;
    // nullopt leaves InstallDir unwritten for the row, which differs from the row that stores an
    // empty string.
    std::optional<RegistryValue> remembered;
    std::vector<std::string> folders, files;
    InstallFind kind;
    std::string root;
    // The remembered folder that is gone, expected without its trailing separator: "~/gone/" gives
    // "gone". nullptr when there is nothing to report.
    const char* missing;
    std::optional<std::string> rememberedAfter;  // InstallDir as read afterwards
  } cases[] = {
      {"meta folder alone is found", RegistryValue::String("~/inst"), {"inst/.orv"}, {}, InstallFind::Found, "inst",
       nullptr, "~/inst"},
      {"trailing separators dropped", RegistryValue::String("~/inst//"), {"inst/.orv", "inst/Game"}, {},
       InstallFind::Found, "inst", nullptr, "~/inst//"},
      {"expandable value", RegistryValue::ExpandString("%ORV_TEST_INSTALLS%/inst"), {"inst/.orv"}, {},
       InstallFind::Found, "inst", nullptr, "~/inst"},
      {"empty value is nothing", RegistryValue::String(""), {}, {}, InstallFind::Fresh, d, nullptr, std::nullopt},
      {"number value is nothing", RegistryValue::DWord(1), {}, {}, InstallFind::Fresh, d, nullptr, std::nullopt},
      {"gone, launcher folder adopted", RegistryValue::String("~/gone"), {"bin/.orv", "bin/Game"}, {},
       InstallFind::Adopted, "bin", nullptr, "~/bin"},
      {"gone and nothing found", RegistryValue::String("~/gone/"), {}, {}, InstallFind::Missing, d, "gone", "~/gone/"},
      {"a file named .orv", RegistryValue::String("~/inst"), {"inst/Game"}, {"inst/.orv"}, InstallFind::Missing, d,
       "inst", "~/inst"},
      {"default root with a state file", std::nullopt, {}, {d + "/.orv/state.json"}, InstallFind::Adopted, d,
       nullptr, "~/" + d},
      {"launcher folder before default root", std::nullopt, {"bin/.orv", "bin/Game", d + "/.orv", d + "/Game"}, {},
       InstallFind::Adopted, "bin", nullptr, "~/bin"},
      {"meta folder alone is not adopted", std::nullopt, {"bin/.orv", d + "/.orv"}, {}, InstallFind::Fresh, d,
       nullptr, std::nullopt},
      {"nothing at all", std::nullopt, {}, {}, InstallFind::Fresh, d, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows share one sandbox, so each starts by wiping what an earlier one left. Removing the
    // config home also clears the remembered value: without that, the "~/bin" stored by an
    // adoption would still be read by the next row, which expects nothing.
    fs::remove_all(m_home.Home() / "inst");
    fs::remove_all(m_home.Home() / "bin");
    fs::remove_all(m_home.Home() / ".local");
    fs::remove_all(m_home.ConfigHome());
    for (const auto& f : c.folders) fs::create_directories(m_home.Home() / f);
    for (const auto& f : c.files) WriteFile(m_home.Home() / f, "{}");
    if (c.remembered) {
      RegistryValue v = *c.remembered;
      v.Text = At(v.Text);
      Hive().SetValue("Software\\Orvandel", "InstallDir", v);
    }

    // The launcher folder is passed with a trailing separator on purpose. Paths "bin/" and "bin"
    // compare unequal, so the adopted rows pass only if Resolve drops it.
    InstallLocation got = InstallLocator::Resolve(m_registry, m_home.Home() / "bin/", InstallLayout::DefaultRoot());
    InstallLocation expected{c.kind, m_home.Home() / c.root,
                             c.missing ? std::optional<fs::path>(m_home.Home() / c.missing) : std::nullopt};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got.NeedsInstall(), c.kind == InstallFind::Missing || c.kind == InstallFind::Fresh);
    std::optional<std::string> after = c.rememberedAfter ? std::optional(At(*c.rememberedAfter)) : std::nullopt;
    // Read through the wrapper, which expands variables, so the expandable row gives the full path
    // and not the stored percent text.
    EXPECT_EQ(m_registry.InstallDir(), after);
  }
  ::unsetenv("ORV_TEST_INSTALLS");
}

// Failing to store the adopted folder must not cost the player the install: the result is the same
// as for a normal adoption and the failure shows only as a warning.
TEST_F(InstallLocatorTest, AdoptionThatCannotBeRememberedIsLoggedAndStillAdopted) {
  fs::create_directories(Path("bin/.orv"));
  fs::create_directories(Path("bin/Game"));
  fs::create_directories(Registry::CurrentUser().File());  // a folder in the hive file's place
  // Has to come before Resolve, because the log drops lines written before Init.
  Log::Init(Path("logs"));
  InstallLocation got = InstallLocator::Resolve(m_registry, Path("bin"), InstallLayout::DefaultRoot());
  Log::Reset();
  EXPECT_EQ(got, (InstallLocation{InstallFind::Adopted, Path("bin"), std::nullopt}));
  auto now = Time::ToLocal(std::chrono::system_clock::now());
  std::string log = ReadFile(Path("logs") / ("launcher-" + Time::FormatCompactDate(now) + ".log"));
  // The level is padded to five characters, hence two spaces after WARN. The text says "read"
  // because the hive file can't even be read at this point.
  EXPECT_NE(log.find(" WARN  remember install: registry: read '" + Registry::CurrentUser().File().string()),
            std::string::npos)
      << log;
}

// A pick may be the install root or the game folder directly inside it. The root counts if it has
// an .orv folder or the game executable as a regular file inside Game; an empty Game folder proves
// nothing.
TEST_F(InstallLocatorTest, AsInstallRootCases) {
  const std::string exe = Platform::GameExe(GamePlatform::Linux);
  fs::create_directories(Path("inst/.orv"));
  fs::create_directories(Path("inst/Game"));
  fs::create_directories(Path("lower/.orv"));
  fs::create_directories(Path("lower/game"));
  WriteFile(Path("loose/Game") / exe, "");
  fs::create_directories(Path("empty/Game"));
  WriteFile(Path("orvfile/.orv"), "");
  fs::create_directories(Path("orvfile/Game"));
  fs::create_directories(Path("direxe/Game") / exe);  // a folder with the executable's name is no file

  // "inst/GAME" is accepted though the disk has "Game", as the picked name is compared without
  // regard to case. "inst/Game/Data" is refused because the lookup steps up one level at most.
  struct Case {
    const char* picked;
    const char* expected;  // nullptr: refused
  } cases[] = {
      {"inst", "inst"},           {"inst/", "inst"},         {"inst/Game", "inst"},     {"inst/Game//", "inst"},
      {"lower/game", "lower"},    {"inst/GAME", "inst"},     {"loose/Game", "loose"},   {"loose", "loose"},
      {"empty/Game", nullptr},    {"empty", nullptr},        {"orvfile", nullptr},      {"orvfile/Game", nullptr},
      {"direxe", nullptr},        {"direxe/Game", nullptr},  {"inst/Game/Data", nullptr},
  };
  for (const auto& c : cases) {
    auto got = InstallLocator::AsInstallRoot(Path(c.picked), "Game", exe);
    auto expected = c.expected ? std::optional<fs::path>(Path(c.expected)) : std::nullopt;
    EXPECT_EQ(got, expected) << c.picked;
  }
  // The file system root has no folder name to compare with "Game", and it must give no result
  // rather than an error.
  EXPECT_EQ(InstallLocator::AsInstallRoot("/", "Game", exe), std::nullopt);
}

// A value outside the enum prints as its number, so 9 gives "9" and not an empty text.
TEST(InstallFindText, MemberNamesAndNumbersOutsideThem) {
  EXPECT_EQ(ToString(InstallFind::Found), "Found");
  EXPECT_EQ(ToString(InstallFind::Adopted), "Adopted");
  EXPECT_EQ(ToString(InstallFind::Missing), "Missing");
  EXPECT_EQ(ToString(InstallFind::Fresh), "Fresh");
  EXPECT_EQ(ToString(static_cast<InstallFind>(9)), "9");
}
