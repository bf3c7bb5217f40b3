/*
 * Checks PlayerPrefs, which keeps typed values in an XML prefs file found through a registry-style
 * key. The fixture gives each test its own configuration home and log folder, so GameFile and
 * LegacyFile point into the sandbox. Prefs and Line build file text, the setters or MigrateLegacy
 * change it, and the assertions compare whole files byte for byte, read values back or search the
 * log. The cases run from naming and reading, through writing and the refusal of damaged files, to
 * the one-time carry-over from an earlier key and two processes writing at once.
 */
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Errors.h"
#include "core/Log.h"
#include "core/settings/PlayerPrefs.h"
#include "platform/ChildProcess.h"
#include "tests/support/SafeFsSeam.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"

using namespace orv::launcher::core;
using orv::tests::ReadFile;
using orv::tests::WriteFile;
using settings::PlayerPrefs;
namespace fs = std::filesystem;

namespace {

// The last two parts of a key, company and product, become folders under unity3d.
// MigrateLegacy(kGame) without a list of sources looks at the file of kLegacy.
constexpr const char* kGame = "Software\\Pelmar\\Orvandel";
constexpr const char* kLegacy = "Software\\Draskel\\Orvandel";

// A prefs file in the engine's form around the given lines.
std::string Prefs(const std::string& lines) {
  return "<unity_prefs version_major=\"1\" version_minor=\"1\">\n" + lines + "</unity_prefs>\n";
}

// Escapes nothing: name and text go into the file as given. Valid files therefore need entities
// written out by the caller, and the damaged ones rely on raw characters such as < or & getting
// through.
std::string Line(const std::string& name, const std::string& type, const std::string& text) {
  return "\t<pref name=\"" + name + "\" type=\"" + type + "\">" + text + "</pref>\n";
}

class PlayerPrefsTest : public ::testing::Test {
 protected:
  void SetUp() override { Log::Init(m_logs.Path()); }
  void TearDown() override { Log::Reset(); }

  fs::path GameFile() const { return m_home.ConfigHome() / "unity3d" / "Pelmar" / "Orvandel" / "prefs"; }
  fs::path LegacyFile() const { return m_home.ConfigHome() / "unity3d" / "Draskel" / "Orvandel" / "prefs"; }
  // Joins the log files in directory order, which is unspecified, so tests search for single lines
  // and do not rely on the order of entries from different files.
  std::string LogText() const {
    std::string all;
    for (const auto& entry : fs::directory_iterator(m_logs.Path())) all += ReadFile(entry.path());
    return all;
  }

  // Declared before m_prefs, so the sandbox exists when the store is built and outlives it.
  orv::tests::SandboxHome m_home;
  orv::tests::TempDir m_logs;
  PlayerPrefs m_prefs{kGame};
};

}  // namespace

TEST(PlayerPrefsNamingTest, EngineHashAndValueNames) {
  struct Case {
    const char* name;
    std::uint32_t hash;
    const char* valueName;
  };
  // The hash starts at 5381 and, for each byte, multiplies by 33 and XORs the byte in, modulo
  // 2^32. For "abc": 5381 * 33 = 177573, XOR 97 = 177604; times 33 = 5860932, XOR 98 = 5860902;
  // times 33 = 193409766, XOR 99 = 193409669. Bytes must be taken as unsigned: sign-extending the
  // two bytes of the accented letter would give 5859471 instead of 5857935.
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

TEST_F(PlayerPrefsTest, EachKeyHasTheFileOfItsCompanyAndProduct) {
  EXPECT_EQ(m_prefs.File(), GameFile());
  EXPECT_EQ(PlayerPrefs(kLegacy).File(), LegacyFile());
  // Doubled and trailing separators yield empty parts that are dropped, and the leading Software
  // is not required.
  EXPECT_EQ(PlayerPrefs("Pelmar\\\\Orvandel\\").File(), GameFile());
  // Refused keys: a single part, no part at all, and parts that would be unsound as folder names.
  // A ".." or "." would change which folder is meant, and a slash would split one part into two
  // folders.
  for (const char* key : {"Orvandel", "", "Software\\..\\Orvandel", "Software\\Pelmar\\.", "Software\\a/b\\c"})
    EXPECT_THROW(PlayerPrefs(key).File(), ArgumentException) << key;
}

TEST_F(PlayerPrefsTest, ReadsOfAFileTheGameWrote) {
  WriteFile(GameFile(),
            Prefs(Line("UnityGraphicsQuality", "int", "3") + Line("Lowest", "int", "-2147483648") +
                  Line("Beyond", "int", "2147483648") + Line("Spaced", "int", " 4") +
                  Line("ViewDistance", "float", "0.6") + Line("Tiny", "float", "1e-07") +
                  Line("Settings", "string", "eyJQbGF5ZXIiOiLDhm53eW4ifQ==") + Line("Empty", "string", "") +
                  Line("Malformed", "string", "Yf9i") + Line("NotBase64", "string", "eyJ*") +
                  Line("Odd &amp; &quot;quoted&quot; &lt;name&gt;", "int", "7") +
                  Line("&#xDE;&#243;rr", "string", "w57Ds3JyIOKalA==") + Line("Future", "double", "1") +
                  Line("Twice", "int", "1") + Line("Twice", "int", "2")));
  // One expected result for each getter. An empty optional means that the getter finds no value,
  // whether the name is missing, the type differs or the text cannot be parsed.
  struct Case {
    const char* name;
    std::optional<std::int32_t> integer;
    std::optional<float> number;
    std::optional<std::string> text;
  };
  // A value that does not parse reads as absent, neither clamped nor trimmed: 2147483648 is one
  // above the largest int32, and " 4" has a leading space. Base64 is stricter than the UTF-8
  // inside it: a character outside its alphabet gives no value, while a decoded byte that is not
  // UTF-8 becomes U+FFFD. That expected literal is split before "b" because b is a hex digit and
  // would otherwise extend the \xBD escape.
  const Case cases[] = {
      {"UnityGraphicsQuality", 3, {}, {}},
      {"unitygraphicsquality", {}, {}, {}},  // names are exact
      {"Lowest", std::numeric_limits<std::int32_t>::min(), {}, {}},
      {"Beyond", {}, {}, {}},
      {"Spaced", {}, {}, {}},
      {"ViewDistance", {}, 0.6f, {}},
      {"Tiny", {}, 1e-7f, {}},
      {"Settings", {}, {}, "{\"Player\":\"\xC3\x86nwyn\"}"},
      {"Empty", {}, {}, ""},
      {"Malformed", {}, {}, "a\xEF\xBF\xBD" "b"},
      {"NotBase64", {}, {}, {}},
      {"Odd & \"quoted\" <name>", 7, {}, {}},
      {"\xC3\x9E\xC3\xB3rr", {}, {}, "\xC3\x9E\xC3\xB3rr \xE2\x9A\x94"},
      {"Future", {}, {}, {}},
      {"Twice", 1, {}, {}},  // the first of two
      {"Missing", {}, {}, {}},
  };
  // Each name goes through all three getters, which also proves that a value of one type is not
  // converted for another: the int 3 gives nothing to GetFloat or GetString.
  for (const auto& c : cases) {
    EXPECT_EQ(m_prefs.GetInt(c.name), c.integer) << c.name;
    EXPECT_EQ(m_prefs.GetFloat(c.name), c.number) << c.name;
    EXPECT_EQ(m_prefs.GetString(c.name), c.text) << c.name;
  }
}

TEST_F(PlayerPrefsTest, SettersWriteTheEnginesFormIntoANewFile) {
  EXPECT_FALSE(m_prefs.GetInt("UnityGraphicsQuality"));
  m_prefs.SetInt("UnityGraphicsQuality", 3);
  m_prefs.SetString("Settings", "\xC3\x9E\xC3\xB3rr \xE2\x9A\x94");
  m_prefs.SetFloat("ViewDistance", 0.6f);
  // The tab has to be written as &#9;, since an XML reader turns a raw tab in an attribute into a
  // space and the name would no longer match.
  m_prefs.SetString("Odd & \"quoted\" <name>\t", "");
  // Setting a name again replaces its element where it stands: -4 ends up in the first line, with
  // no second element for the name.
  m_prefs.SetInt("UnityGraphicsQuality", -4);
  EXPECT_EQ(ReadFile(GameFile()),
            Prefs(Line("UnityGraphicsQuality", "int", "-4") + Line("Settings", "string", "w57Ds3JyIOKalA==") +
                  Line("ViewDistance", "float", "0.6") +
                  Line("Odd &amp; &quot;quoted&quot; &lt;name&gt;&#9;", "string", "")));
  // Nothing of it goes to the launcher's own records.
  EXPECT_FALSE(fs::exists(m_home.ConfigHome() / "Orvandel"));
}

TEST_F(PlayerPrefsTest, ValuesReadBackAsTheyWereSet) {
  // Strings are stored as Base64, so characters XML would refuse or alter, such as the NUL here,
  // survive. The explicit length 3 keeps the literal from ending at that NUL.
  for (const std::string& text : {std::string(), std::string("{\"Version\":7}"), std::string("\xF0\x9F\x98\x80 <&>"),
                                  std::string("a\0b", 3), std::string(5000, 'x')}) {
    m_prefs.SetString("Settings", text);
    EXPECT_EQ(m_prefs.GetString("Settings"), text);
  }
  // Covers a negative zero, the smallest subnormal and the largest finite float. The text written
  // must carry enough digits to lead back to the same float.
  for (float value : {0.6f, 0.1f, -0.0f, 1e-45f, std::numeric_limits<float>::max(), 123456.78f}) {
    m_prefs.SetFloat("Number", value);
    auto back = m_prefs.GetFloat("Number");
    ASSERT_TRUE(back) << value;
    // Compares bit patterns because -0.0f == 0.0f is true, so a lost sign would pass an ordinary
    // comparison.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*back), std::bit_cast<std::uint32_t>(value)) << value;
  }
  for (std::int32_t value : {0, -1, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
    m_prefs.SetInt("Integer", value);
    EXPECT_EQ(m_prefs.GetInt("Integer"), value);
  }
  // Names with characters XML must escape, the white-space controls among them.
  for (const std::string& name : {std::string("a<&>\"'"), std::string("tab\tline\nreturn\r"), std::string("]]>")}) {
    m_prefs.SetInt(name, 5);
    EXPECT_EQ(m_prefs.GetInt(name), 5) << name;
  }
  // A setter replaces a value of another type.
  m_prefs.SetInt("Settings", 1);
  EXPECT_FALSE(m_prefs.GetString("Settings"));
  EXPECT_EQ(m_prefs.GetInt("Settings"), 1);
}

// XML 1.0 has no form for most control characters, for invalid UTF-8 nor for U+FFFE: a name holding
// one is refused before anything is written, so the file never becomes one its reader refuses.
TEST_F(PlayerPrefsTest, ANameTheFileCannotHoldIsRefusedUnwritten) {
  // Creates the file first, so that each refusal below can be checked against existing content.
  m_prefs.SetInt("Kept", 1);
  const std::string before = ReadFile(GameFile());
  // In turn: three control characters, a UTF-8 lead byte without its continuation, the encoded
  // surrogate U+D800, U+FFFE, and a NUL in the middle of a name. A string value may hold a NUL,
  // but a name is not Base64-encoded and has to fit into an attribute as it is.
  for (const std::string& name : {std::string("\x01"), std::string("a\x1F"), std::string("\x0B"), std::string("\xC3"),
                                  std::string("\xED\xA0\x80"), std::string("\xEF\xBF\xBE"), std::string("a\0b", 3)}) {
    EXPECT_THROW(m_prefs.SetInt(name, 5), ArgumentException) << name;
    EXPECT_EQ(ReadFile(GameFile()), before) << name;
    EXPECT_EQ(m_prefs.GetInt("Kept"), 1) << name;
  }
  EXPECT_FALSE(fs::exists(GameFile().string() + ".tmp"));
}

// A write that fails once the temporary file exists keeps the old file and takes the temporary one
// away (the failure is injected: as root, permissions refuse nothing).
TEST_F(PlayerPrefsTest, AFailedSaveLeavesTheFileAndNoTemporaryFile) {
  m_prefs.SetInt("A", 1);
  const std::string before = ReadFile(GameFile());
  // A save writes the new content under this name next to the prefs file and then renames it over
  // the old one, so a reader meets either the old file or the new one, not half of each.
  const fs::path staging = GameFile().string() + ".tmp";
  orv::tests::SafeFsSeam seam;
  // The hook is called with the name of each file-system step and its path; an exception thrown
  // from it makes that step fail.
  seam.Fail([&](std::string_view step, const fs::path& path) {
    if (step == "rename" && path == staging) {
      // Proves that the failure comes late enough: the temporary file is already there, so its
      // absence at the end is due to the clean-up.
      EXPECT_TRUE(fs::exists(staging));
      throw IoException(IoErrorKind::DiskFull, "no space left on device");
    }
  });
  EXPECT_THROW(m_prefs.SetInt("A", 2), IoException);
  // Fails a second time with a far larger file: 100000 bytes make 133336 Base64 characters. The
  // first failure must not have left anything behind that changes this outcome.
  EXPECT_THROW(m_prefs.SetString("Settings", std::string(100000, 'x')), IoException);
  EXPECT_EQ(ReadFile(GameFile()), before);
  EXPECT_FALSE(fs::exists(staging));
}

TEST_F(PlayerPrefsTest, ASetChangesNoOtherByteOfTheFile) {
  // A file edited by hand: a byte-order mark, a declaration, comments, CRLF, single quotes, odd
  // spacing, a <pref> inside an element of another name.
  const std::string handEdited =
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!-- the game's -->\r\n"
      "<unity_prefs version_major='1' version_minor=\"1\" note=\"a>b\">\r\n"
      "  <pref  type='int' name='First' >1</pref >\r\n"
      "<other><pref name=\"Middle\" type=\"int\">5</pref></other>\r\n"
      "\t<pref name=\"Middle\" type=\"int\">5</pref>\r\n"
      "\t<pref name=\"Last\" type=\"string\">b2xk</pref><!-- after -->\r\n"
      "</unity_prefs>\r\n<!-- end -->\r\n";
  const std::string engineForm = Prefs(Line("A", "int", "1") + Line("B", "string", "b2xk"));
  // Where before is empty, the setter starts without a file. The comparison covers all bytes, so
  // any reformatting outside the changed element fails the case.
  struct Case {
    std::string label;
    std::optional<std::string> before;
    std::function<void(const PlayerPrefs&)> set;
    std::string after;
  };
  // Replaces the first match only. The search text for Middle starts with a tab to skip the equal
  // element inside <other>, which is not a value of the store and must stay. If the text is not
  // found, replace throws std::out_of_range, so a mistyped case cannot pass unnoticed.
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string text = handEdited;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // A changed element is rewritten whole in the engine's form, which is why First loses its single
  // quotes and inner spaces but keeps the indentation before it. A new element goes directly after
  // the last pref, ahead of the comment behind it, and brings a plain line feed even among CRLF
  // lines. Writing an equal value leaves the bytes alone. A self-closed root is opened, and a
  // blank file is treated like an absent one.
  const Case cases[] = {
      {"a value in the middle", engineForm + "", [](auto& p) { p.SetString("A", "old"); },
       Prefs(Line("A", "string", "b2xk") + Line("B", "string", "b2xk"))},
      {"a new value", engineForm, [](auto& p) { p.SetInt("C", 3); },
       Prefs(Line("A", "int", "1") + Line("B", "string", "b2xk") + Line("C", "int", "3"))},
      {"the same value again", handEdited, [](auto& p) { p.SetInt("Middle", 5); }, handEdited},
      {"a hand-edited value", handEdited, [](auto& p) { p.SetInt("Middle", 6); },
       replaced("\t<pref name=\"Middle\" type=\"int\">5</pref>", "\t<pref name=\"Middle\" type=\"int\">6</pref>")},
      {"an oddly written value", handEdited, [](auto& p) { p.SetFloat("First", 0.5f); },
       replaced("<pref  type='int' name='First' >1</pref >", "<pref name=\"First\" type=\"float\">0.5</pref>")},
      {"a new value after hand edits", handEdited, [](auto& p) { p.SetInt("New", 1); },
       replaced("b2xk</pref>", "b2xk</pref>\n\t<pref name=\"New\" type=\"int\">1</pref>")},
      {"an empty file", Prefs(""), [](auto& p) { p.SetInt("A", 1); }, Prefs(Line("A", "int", "1"))},
      {"a closed root", "<unity_prefs version_major=\"1\" version_minor=\"1\"/>\n", [](auto& p) { p.SetInt("A", 1); },
       Prefs(Line("A", "int", "1"))},
      {"a blank file", " \n", [](auto& p) { p.SetInt("A", 1); }, Prefs(Line("A", "int", "1"))},
      {"no file", std::nullopt, [](auto& p) { p.SetInt("A", 1); }, Prefs(Line("A", "int", "1"))},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left; removing an absent file is no error, so the first round
    // and the case without a file work too.
    fs::remove(GameFile());
    if (c.before) WriteFile(GameFile(), *c.before);
    c.set(m_prefs);
    EXPECT_EQ(ReadFile(GameFile()), c.after) << c.label;
  }
}

TEST_F(PlayerPrefsTest, ADamagedFileIsNeverOverwritten) {
  struct Case {
    const char* label;
    std::string content;
    std::uintmax_t size = 0;  // grown to this size with zero bytes
  };
  const std::string a = Line("A", "int", "1");
  // Each content must be refused as a whole, even where the value A could still be picked out of
  // it. Entities are refused along with the DOCTYPE that declares them: expanded, &c; would be 8
  // times b, and b 8 times the 8 letters of a, so 512 characters from one reference, growing
  // eightfold with each further level. The bound is 16 MiB, or 16777216 bytes, and one case is a
  // single byte larger.
  const Case cases[] = {
      {"not XML", "{\"Version\":7}"},
      {"cut short", "<unity_prefs version_major=\"1\" version_minor=\"1\">\n" + a},
      {"another root", "<registry>\n" + a + "</registry>\n"},
      {"two roots", Prefs(a) + Prefs(a)},
      {"an internal entity", "<!DOCTYPE unity_prefs [<!ENTITY one \"1\">]>\n" + Prefs(Line("A", "int", "&one;"))},
      {"an external entity",
       "<!DOCTYPE unity_prefs [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>\n" + Prefs(Line("A", "string", "&x;"))},
      {"entities in entities",
       "<!DOCTYPE unity_prefs [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>\n" +
           Prefs(Line("A", "string", "&c;"))},
      {"a DOCTYPE alone", "<!DOCTYPE unity_prefs>\n" + Prefs(a)},
      {"an undeclared entity", Prefs(Line("A", "int", "&one;"))},
      {"a bare ampersand", Prefs(Line("A & B", "int", "1"))},
      {"a pref without a type", Prefs("\t<pref name=\"A\">1</pref>\n")},
      {"markup inside a pref", Prefs(Line("A", "int", "1<!-- one -->"))},
      {"a NUL byte", Prefs(std::string("\t<pref name=\"A\" type=\"int\">1") + '\0' + "</pref>\n")},
      {"50 MiB", Prefs(a), 50u << 20},
      {"just above the bound", Prefs(a), (16u << 20) + 1},
      // Not well-formed XML, each in one way only.
      {"text after the root", Prefs(a) + "after"},
      {"an element after the root", Prefs(a) + "<pref name=\"B\" type=\"int\">1</pref>\n"},
      {"a duplicate attribute", Prefs("\t<pref name=\"A\" type=\"int\" name=\"B\">1</pref>\n")},
      {"a < in an attribute", Prefs(Line("A<B", "int", "1"))},
      {"a reference to U+0001", Prefs(Line("A", "int", "1&#1;"))},
      {"a reference to a surrogate", Prefs(Line("A", "int", "&#xD800;"))},
      {"a control character", Prefs(Line("A", "int", "1\x01"))},
      {"invalid UTF-8 in a name", Prefs(Line("A\xC3", "int", "1"))},
      {"invalid UTF-8 in text", Prefs(Line("A", "string", "\xFF"))},
      {"UTF-8 of a surrogate", Prefs(Line("A", "string", "\xED\xA0\x80"))},
      {"]]> in text", Prefs(Line("A", "string", "]]>"))},
      {"an XML declaration not at the start", "\n<?xml version=\"1.0\"?>\n" + Prefs(a)},
      {"an XML declaration inside", Prefs("<?xml version=\"1.0\"?>\n" + a)},
      {"an unquoted attribute", Prefs("\t<pref name=A type=\"int\">1</pref>\n")},
      {"a mismatched end tag", Prefs("\t<pref name=\"A\" type=\"int\">1</prefs>\n")},
      {"a comment holding --", Prefs("<!-- a -- b -->\n" + a)},
      {"another encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + Prefs(a)},
      {"UTF-16", std::string("\xFF\xFE<\0u\0", 6)},
  };
  // Gives the carry-over a healthy source, so its failure below comes from the damaged target.
  WriteFile(LegacyFile(), Prefs(Line("Old", "int", "1")));
  for (const auto& c : cases) {
    WriteFile(GameFile(), c.content);
    // resize_file fills the added length with zero bytes.
    if (c.size) fs::resize_file(GameFile(), c.size);
    const std::string before = ReadFile(GameFile());
    // Reads throw as well: a getter returning no value would look like a missing setting, and a
    // caller might then store a default over it.
    EXPECT_THROW(m_prefs.GetInt("A"), InvalidDataException) << c.label;
    EXPECT_THROW(m_prefs.GetString("A"), InvalidDataException) << c.label;
    EXPECT_THROW(m_prefs.SetInt("A", 2), InvalidDataException) << c.label;
    EXPECT_THROW(m_prefs.SetString("B", "x"), InvalidDataException) << c.label;
    // The carry-over reports a damaged file by returning false and logging a warning, where the
    // getters and setters throw.
    EXPECT_FALSE(PlayerPrefs::MigrateLegacy(kGame)) << c.label;
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both contents on a mismatch, up to
    // 50 MiB each.
    EXPECT_TRUE(ReadFile(GameFile()) == before) << c.label;
    EXPECT_FALSE(fs::exists(GameFile().string() + ".tmp")) << c.label;
  }
  // Read once after the loop, so the log holds the lines of all cases; the first search picks out
  // the DOCTYPE ones by their reason.
  const std::string log = LogText();
  EXPECT_NE(log.find(" WARN  prefs: damaged preferences file '" + GameFile().string() +
                     "': it has a DOCTYPE; left as it is\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" WARN  prefs: legacy carry-over failed: damaged preferences file '"), std::string::npos);
}

TEST_F(PlayerPrefsTest, AnUnreadableFileFailsReadsAndWrites) {
  // A folder where the file belongs: an error, as a registry key that cannot be read is.
  fs::create_directories(GameFile());
  EXPECT_THROW(m_prefs.GetInt("A"), IoException);
  EXPECT_THROW(m_prefs.SetInt("A", 1), IoException);
  // The refused write must not have put a temporary or any other file into the folder.
  EXPECT_TRUE(fs::is_empty(GameFile()));
  EXPECT_NE(LogText().find(" WARN  prefs: read '" + GameFile().string() + "': not a file; left as it is\r\n"),
            std::string::npos)
      << LogText();

  // A file where its folder belongs: no file, so nothing to read, and nowhere to write one.
  fs::remove_all(m_home.ConfigHome() / "unity3d");
  // With a plain file in place of unity3d, no path below it can exist. A read treats that as an
  // absent prefs file, whereas a write cannot create the folders it needs.
  WriteFile(m_home.ConfigHome() / "unity3d", "in the way");
  EXPECT_FALSE(m_prefs.GetString("Settings"));
  EXPECT_THROW(m_prefs.SetString("Settings", "x"), IoException);
}

TEST_F(PlayerPrefsTest, MigrationCarriesOverOnceWithoutOverwriting) {
  // Four values, one of a type that no getter reads. Since the quality level exists in the target,
  // three are left to carry.
  WriteFile(LegacyFile(), Prefs(Line("Settings", "string", "b2xk") + Line("UnityGraphicsQuality", "int", "2") +
                                Line("Volume", "float", "0.25") + Line("Future", "double", "1.5")));
  // The game already has its own quality level, of another type even.
  WriteFile(GameFile(), Prefs(Line("UnityGraphicsQuality", "string", "bWluZQ==")));

  EXPECT_TRUE(PlayerPrefs::MigrateLegacy(kGame));
  // Carried values are appended in source order after the game's own, and the unknown type double
  // passes through unchanged. The marker comes last and is not counted in the logged 3.
  EXPECT_EQ(ReadFile(GameFile()),
            Prefs(Line("UnityGraphicsQuality", "string", "bWluZQ==") + Line("Settings", "string", "b2xk") +
                  Line("Volume", "float", "0.25") + Line("Future", "double", "1.5") +
                  Line("Kelto.MigratedFrom.Draskel", "int", "1")));
  EXPECT_NE(LogText().find(" INFO  prefs: carried 3 value(s) from HKCU\\Software\\Draskel\\Orvandel to "
                           "HKCU\\Software\\Pelmar\\Orvandel\r\n"),
            std::string::npos)
      << LogText();
  EXPECT_EQ(m_prefs.GetString("Settings"), "old");

  // Once: later values of the earlier file stay there, and a marker of any type means done.
  WriteFile(LegacyFile(), Prefs(Line("New", "int", "9")));
  EXPECT_FALSE(PlayerPrefs::MigrateLegacy(kGame));
  EXPECT_FALSE(m_prefs.GetInt("New"));
  // Only the presence of the marker counts, not its type or value: even the string "0" stops a
  // further carry-over.
  m_prefs.SetString("Kelto.MigratedFrom.Draskel", "0");
  EXPECT_FALSE(PlayerPrefs::MigrateLegacy(kGame));
  EXPECT_FALSE(m_prefs.GetInt("New"));
}

TEST_F(PlayerPrefsTest, MigrationWithoutAnEarlierFileCreatesTheTargetAndLeavesNoMarker) {
  EXPECT_FALSE(PlayerPrefs::MigrateLegacy(kGame));
  // The target is created with an empty root although nothing was carried. Without a marker, a
  // later call may still find a source, as the second half of this test shows.
  EXPECT_EQ(ReadFile(GameFile()), Prefs(""));
  EXPECT_EQ(LogText().find("prefs:"), std::string::npos);

  // The first existing file of the list is the source, even an empty one.
  PlayerPrefs("Software\\Second\\Game").SetInt("B", 2);
  PlayerPrefs("Software\\Third\\Game").SetInt("C", 3);
  // First has no file, so Second is the source, and the search ends there: the C of Third is not
  // merged in. The marker keeps its fixed name whatever source was used.
  EXPECT_TRUE(PlayerPrefs::MigrateLegacy(kGame, std::vector<std::string>{"Software\\First\\Game", "Software\\Second\\Game",
                                                                          "Software\\Third\\Game"}));
  EXPECT_EQ(ReadFile(GameFile()), Prefs(Line("B", "int", "2") + Line("Kelto.MigratedFrom.Draskel", "int", "1")));
}

TEST_F(PlayerPrefsTest, AnEmptyEarlierFileStillWritesTheMarker) {
  WriteFile(LegacyFile(), Prefs(""));
  // The result is true because a source was found and dealt with, even with 0 values; the marker
  // then keeps later calls from looking again.
  EXPECT_TRUE(PlayerPrefs::MigrateLegacy(kGame));
  EXPECT_EQ(ReadFile(GameFile()), Prefs(Line("Kelto.MigratedFrom.Draskel", "int", "1")));
  EXPECT_NE(LogText().find(" INFO  prefs: carried 0 value(s) from HKCU\\Software\\Draskel\\Orvandel to "
                           "HKCU\\Software\\Pelmar\\Orvandel\r\n"),
            std::string::npos);
}

TEST_F(PlayerPrefsTest, ADamagedEarlierFileIsTriedAgainLater) {
  // The root is never closed, so the source cannot be read in full. Writing the marker now would
  // lose its values for good; without it, the call after the repair carries them.
  WriteFile(LegacyFile(), "<unity_prefs>");
  EXPECT_FALSE(PlayerPrefs::MigrateLegacy(kGame));
  EXPECT_NE(LogText().find(" WARN  prefs: legacy carry-over failed: damaged preferences file '" + LegacyFile().string()),
            std::string::npos)
      << LogText();
  EXPECT_FALSE(m_prefs.GetInt("Kelto.MigratedFrom.Draskel"));
  WriteFile(LegacyFile(), Prefs(Line("A", "int", "1")));
  EXPECT_TRUE(PlayerPrefs::MigrateLegacy(kGame));
  EXPECT_EQ(m_prefs.GetInt("A"), 1);
}

TEST_F(PlayerPrefsTest, TwoProcessesWritingAtOnceLoseNothing) {
  constexpr int kEach = 100;
  // The helper process stores 2 under B0 to B99 while this one stores 1 under A0 to A99. Each set
  // reads the file, changes it and replaces it whole, so two overlapping sets would drop a value
  // unless the processes take turns.
  auto other = orv::platform::ChildProcess::Start(ORV_PREFS_WRITER, {kGame, "B", std::to_string(kEach), "2"}, {});
  for (int i = 0; i < kEach; ++i) m_prefs.SetInt("A" + std::to_string(i), 1);
  // ASSERT ends the test here on a timeout, because a process still running has no exit code and
  // may not have stored all its values.
  ASSERT_TRUE(other.WaitForExit(std::chrono::minutes(5)));
  EXPECT_EQ(other.ExitCode(), 0);
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(m_prefs.GetInt("A" + std::to_string(i)), 1) << i;
    EXPECT_EQ(m_prefs.GetInt("B" + std::to_string(i)), 2) << i;
  }
}

TEST_F(PlayerPrefsTest, MigrationNeverOverwritesWhatAWriterStoresMeanwhile) {
  constexpr int kCount = 100;
  std::string old;
  // The names are the ones the writer uses, with 1 here against its 2, so the value read at the
  // end tells whose write survived.
  for (int i = 0; i < kCount; ++i) old += Line("A" + std::to_string(i), "int", "1");
  WriteFile(LegacyFile(), Prefs(old));
  // The game's values arrive while the carry-over runs; whichever comes first, the writer's stay.
  auto writer = orv::platform::ChildProcess::Start(ORV_PREFS_WRITER, {kGame, "A", std::to_string(kCount), "2"}, {});
  EXPECT_TRUE(PlayerPrefs::MigrateLegacy(kGame));
  ASSERT_TRUE(writer.WaitForExit(std::chrono::minutes(5)));
  EXPECT_EQ(writer.ExitCode(), 0);
  // Both orders end in 2: a carried 1 is replaced when the writer gets to that name, and a 2
  // already present makes the carry-over skip it.
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(m_prefs.GetInt("A" + std::to_string(i)), 2) << i;
  // The marker must also survive the writer's sets that come after it.
  EXPECT_EQ(m_prefs.GetInt("Kelto.MigratedFrom.Draskel"), 1);
}
