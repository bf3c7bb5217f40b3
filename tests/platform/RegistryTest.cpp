/*
 * Checks the hive that Registry keeps in one JSON file, inside a folder of the test's own. Hive()
 * builds a new Registry per call, so a value that reads back has been through the file. The first
 * tests cover values, keys, deletion and edits. The later ones put damaged or unreadable content
 * in the file's place and let several processes write at once, to show what a write may replace,
 * what it must keep and that no update is lost.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/Registry.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"

using namespace orv::platform;
using orv::tests::ReadFile;
using orv::tests::TempDir;
using orv::tests::WriteFile;
namespace fs = std::filesystem;

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  // The Orvandel folder does not exist at first. A write has to create it, and a test can tell
  // from its absence that nothing was written.
  fs::path File() const { return m_dir / "Orvandel/registry.json"; }
  fs::path Bad() const { return m_dir / "Orvandel/registry.json.bad"; }
  // A fresh object for each read, so every check goes through the file.
  Registry Hive() const { return Registry(File()); }
  TempDir m_dir;
};

std::vector<std::string> Names(const RegistryEntries& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.first);
  return names;
}

}  // namespace

TEST_F(RegistryTest, TypedValuesRoundTripExactlyInInsertionOrder) {
  // Doubles hold every whole number up to 2^53 = 9007199254740992. Q53 is one more and would come
  // back as that number if the text were read through a double. The blob holds NUL and newline
  // bytes, which must survive as well.
  const RegistryEntries values = {
      {"Text", RegistryValue::String("Ærø \"q\" \\ \t\r\n \xF0\x9F\x94\xA5 end")},
      {"Expand", RegistryValue::ExpandString("%HOME%/x")},
      {"Blob", RegistryValue::Binary({0x00, 0xFF, 0x7F, 0x80, 0x0A, 0x00})},
      {"NoBytes", RegistryValue::Binary({})},
      {"D", RegistryValue::DWord(0xFFFFFFFFu)},
      {"Q", RegistryValue::QWord(0xFFFFFFFFFFFFFFFFull)},
      {"Q53", RegistryValue::QWord((1ull << 53) + 1)},
      {"", RegistryValue::String("")},
  };
  Hive().SetValues("Software\\Test", values);
  EXPECT_EQ(Hive().ListValues("Software\\Test"), values);
  EXPECT_EQ(Hive().GetValue("Software\\Test", "Q53"), RegistryValue::QWord((1ull << 53) + 1));

  // A replaced value keeps its place, even when its kind changes; a new one goes last.
  Hive().SetValue("Software\\Test", "Blob", RegistryValue::DWord(7));
  Hive().SetValue("Software\\Test", "Later", RegistryValue::String("z"));
  auto after = Hive().ListValues("Software\\Test");
  EXPECT_EQ(Names(after), (std::vector<std::string>{"Text", "Expand", "Blob", "NoBytes", "D", "Q", "Q53", "", "Later"}));
  EXPECT_EQ(after[2].second, RegistryValue::DWord(7));
  EXPECT_FALSE(fs::exists(File().string() + ".tmp"));
}

TEST_F(RegistryTest, KeysAndNamesIgnoreCaseAndKeepTheirCreationCase) {
  Hive().CreateKey("Software\\Orvandel");
  Hive().SetValue("SOFTWARE\\orvandel", "InstallDir", RegistryValue::String("/a"));
  Hive().SetValue("software\\ORVANDEL\\", "INSTALLDIR", RegistryValue::String("/b"));
  // Empty parts of a path are skipped, so this names Software\Other, just as the trailing
  // backslash above adds no key.
  Hive().CreateKey("\\Software\\\\Other");

  EXPECT_EQ(Hive().ListSubKeys(""), (std::vector<std::string>{"Software"}));
  EXPECT_EQ(Hive().ListSubKeys("software"), (std::vector<std::string>{"Orvandel", "Other"}));
  EXPECT_TRUE(Hive().KeyExists("sOfTwArE\\oRvAnDeL"));
  auto values = Hive().ListValues("Software\\Orvandel");
  ASSERT_EQ(values.size(), 1u);
  // The name keeps the spelling of the first write and the value is that of the last, so one entry
  // remains for both writes.
  EXPECT_EQ(values[0].first, "InstallDir");
  EXPECT_EQ(values[0].second, RegistryValue::String("/b"));
  EXPECT_EQ(Hive().GetValue("Software\\Orvandel", "installdir"), RegistryValue::String("/b"));
  // Folding is ASCII only.
  Hive().SetValue("Software\\Orvandel", "\xC3\x84", RegistryValue::DWord(1));
  EXPECT_FALSE(Hive().GetValue("Software\\Orvandel", "\xC3\xA4"));
}

TEST_F(RegistryTest, DeletingValuesAndKeys) {
  // Removing from a hive that was never written leaves no trace on disk.
  EXPECT_FALSE(Hive().DeleteKeyTree("Software\\Orvandel"));
  EXPECT_FALSE(Hive().DeleteValue("Software\\Orvandel", "InstallDir"));
  EXPECT_FALSE(fs::exists(File().parent_path()));

  Hive().SetValue("Software\\Orvandel", "InstallDir", RegistryValue::String("/a"));
  Hive().SetValue("Software\\Orvandel\\Sub", "X", RegistryValue::DWord(1));

  EXPECT_FALSE(Hive().DeleteValue("Software\\Orvandel", "Missing"));
  EXPECT_FALSE(Hive().DeleteValue("Software\\Nowhere", "InstallDir"));
  EXPECT_TRUE(Hive().DeleteValue("Software\\Orvandel", "installdir"));
  EXPECT_FALSE(Hive().GetValue("Software\\Orvandel", "InstallDir"));
  EXPECT_TRUE(Hive().KeyExists("Software\\Orvandel"));

  // A key with subkeys stays for DeleteKey, and goes with all below it for DeleteKeyTree.
  EXPECT_FALSE(Hive().DeleteKey("Software\\Orvandel"));
  EXPECT_TRUE(Hive().KeyExists("Software\\Orvandel\\Sub"));
  EXPECT_TRUE(Hive().DeleteKey("Software\\Orvandel\\Sub"));
  EXPECT_TRUE(Hive().DeleteKey("Software\\Orvandel"));
  EXPECT_FALSE(Hive().DeleteKey("Software\\Orvandel"));
  Hive().SetValue("Software\\Orvandel\\Sub\\Deeper", "X", RegistryValue::DWord(1));
  EXPECT_TRUE(Hive().DeleteKeyTree("SOFTWARE\\ORVANDEL"));
  EXPECT_FALSE(Hive().KeyExists("Software\\Orvandel"));
  EXPECT_TRUE(Hive().KeyExists("Software"));
  EXPECT_FALSE(Hive().DeleteKeyTree("Software\\Orvandel"));
  // A path of separators alone names the root, which cannot be deleted; an exception sets this
  // apart from the false for a missing key.
  EXPECT_THROW(Hive().DeleteKeyTree("\\"), std::invalid_argument);
  EXPECT_TRUE(Hive().KeyExists("Software"));
}

TEST_F(RegistryTest, EditValuesIsOneTransactionOnOneKey) {
  // Without createKey a missing key is left alone and the edit is not called.
  bool called = false;
  EXPECT_FALSE(Hive().EditValues("Software\\Entry", false, [&](RegistryEntries&) { return called = true; }));
  EXPECT_FALSE(called);
  EXPECT_FALSE(Hive().KeyExists("Software\\Entry"));

  EXPECT_TRUE(Hive().EditValues("Software\\Entry", true, [](RegistryEntries& v) {
    PutValue(v, "A", RegistryValue::DWord(1));
    // Appended directly, so the list holds "A" and "a" when the edit returns. They are merged into
    // the first entry's name and place with the second's value: "A" = 2.
    v.emplace_back("a", RegistryValue::DWord(2));  // a second entry under the same name replaces the first
    v.emplace_back("B", RegistryValue::DWord(3));
    return true;
  }));
  EXPECT_EQ(Hive().ListValues("Software\\Entry"),
            (RegistryEntries{{"A", RegistryValue::DWord(2)}, {"B", RegistryValue::DWord(3)}}));

  // An edit that declines writes nothing.
  EXPECT_FALSE(Hive().EditValues("Software\\Entry", true, [](RegistryEntries& v) {
    // The edit works on a list that counts only when it returns true; the cleared list is thrown
    // away here and both values stay.
    v.clear();
    return false;
  }));
  EXPECT_EQ(Hive().ListValues("Software\\Entry").size(), 2u);
}

TEST_F(RegistryTest, InvalidWritesThrowAndChangeNothing) {
  Hive().SetValue("K", "Keep", RegistryValue::DWord(1));
  std::string before = ReadFile(File());
  RegistryValue wide = RegistryValue::DWord(0);
  // 4294967296 is one above the largest DWord. Number is set by hand so that the kind and its
  // number disagree, which the write has to notice.
  wide.Number = 1ull << 32;
  EXPECT_THROW(Hive().SetValue("K", "Wide", wide), std::invalid_argument);
  // 0xC3 opens a two-byte UTF-8 sequence that is cut short here, and 0xFF below occurs in no UTF-8
  // text; values, value names and key names are all checked.
  EXPECT_THROW(Hive().SetValue("K", "Text", RegistryValue::String("\xC3")), std::invalid_argument);
  EXPECT_THROW(Hive().SetValue("K", "\xFF", RegistryValue::DWord(1)), std::invalid_argument);
  EXPECT_THROW(Hive().CreateKey("K\\\xED\xA0\x80"), std::invalid_argument);  // a UTF-16 surrogate
  std::string deep;
  for (int i = 0; i < 513; ++i) deep += "k\\";
  EXPECT_THROW(Hive().CreateKey(deep), std::invalid_argument);
  EXPECT_EQ(ReadFile(File()), before);
}

TEST_F(RegistryTest, DamagedFileReadsEmptyAndIsKeptAsideByTheNextWrite) {
  // A parser that calls itself for every bracket could run out of stack here; this has to end as a
  // damaged file like the others.
  std::string deep(100000, '[');
  struct Case {
    std::string content;
    // False for a file that is empty or holds nothing but white space, as there is nothing in it
    // to keep.
    bool keptAside;
  } cases[] = {
      {"", false},
      {" \r\n\t", false},
      {"{\"format\":1,\"values\":[", true},
      {"not json", true},
      {"[]", true},
      {"null", true},
      {"{\"format\":2,\"keys\":[]}", true},
      {"{\"values\":[],\"keys\":[]}", true},
      {"{\"format\":1,\"keys\":[{\"name\":\"Software\",\"values\":\"x\"}]}", true},
      {"{\"format\":1,\"keys\":[{\"name\":\"a\\\\b\"}]}", true},
      {"{\"format\":1,\"keys\":[{\"name\":\"A\"},{\"name\":\"a\"}]}", true},
      {"{\"format\":1,\"values\":[{\"name\":\"v\",\"kind\":\"Link\",\"data\":\"\"}]}", true},
      {"{\"format\":1,\"values\":[{\"name\":\"v\",\"kind\":\"DWord\",\"data\":4294967296}]}", true},
      {"{\"format\":1,\"values\":[{\"name\":\"v\",\"kind\":\"DWord\",\"data\":-1}]}", true},
      {"{\"format\":1,\"values\":[{\"name\":\"v\",\"kind\":\"QWord\",\"data\":1.5}]}", true},
      {"{\"format\":1,\"values\":[{\"name\":\"v\",\"kind\":\"Binary\",\"data\":\"abc\"}]}", true},
      {"{\"format\":1,\"values\":[{\"name\":\"v\",\"kind\":\"Binary\",\"data\":\"zz\"}]}", true},
      {"{\"format\":1,\"values\":[{\"name\":\"v\",\"kind\":\"String\",\"data\":1}]}", true},
      {"{\"format\":1,\"values\":[{\"name\":\"v\",\"kind\":\"String\",\"data\":\"\xC3\"}]}", true},
      {"{\"format\":1,\"values\":[{\"name\":\"v\",\"kind\":\"String\",\"data\":\"a\"},"
       "{\"name\":\"V\",\"kind\":\"String\",\"data\":\"b\"}]}",
       true},
      {deep, true},
      // A readable hive with more after it: a NUL byte ends nothing in a JSON text.
      {std::string("{\"format\":1}") + '\0', true},
      {std::string("{\"format\":1}") + '\0' + "garbage", true},
      {std::string("{\"format\":1,\"keys\":[{\"name\":\"Software\"}]}\n") + '\0' + "{", true},
      {"{\"format\":1} {}", true},
  };
  // One faulty entry spoils the whole hive: a DWord of 4294967296, binary data of odd length or
  // two names that differ in case alone make the reads come back empty instead of showing the
  // parts that are sound.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content.substr(0, 80));
    fs::remove(Bad());
    WriteFile(File(), c.content);
    EXPECT_FALSE(Hive().KeyExists("Software"));
    EXPECT_TRUE(Hive().ListSubKeys("").empty());
    EXPECT_TRUE(Hive().ListValues("").empty());
    EXPECT_FALSE(Hive().GetValue("", "v"));

    Hive().SetValue("Software\\Orvandel", "InstallDir", RegistryValue::String("/g"));
    EXPECT_EQ(Hive().GetValue("Software\\Orvandel", "InstallDir"), RegistryValue::String("/g"));
    ASSERT_EQ(fs::exists(Bad()), c.keptAside);
    if (c.keptAside) {
      EXPECT_EQ(ReadFile(Bad()), c.content);
    }
  }
}

// The damaged file is copied aside before anything is replaced, and the hive is replaced only by the
// finished new file: a write that fails leaves the damaged hive in its place. The failure is real: a
// folder in the way of the temporary file (permissions refuse root nothing).
TEST_F(RegistryTest, AFailedWriteKeepsTheDamagedHiveInPlace) {
  // The part before the NUL is a hive that could be read on its own, so a reader that stopped
  // there would miss the damage.
  const std::string damaged = std::string("{\"format\":1,\"keys\":[{\"name\":\"Software\"}]}") + '\0' + "more";
  WriteFile(File(), damaged);
  fs::create_directories(File().string() + ".tmp");
  EXPECT_THROW(Hive().SetValue("Software\\Orvandel", "InstallDir", RegistryValue::String("/g")), std::system_error);
  EXPECT_EQ(ReadFile(File()), damaged);
  // The copy exists although the write failed, which shows that it is made before the step that
  // fails.
  EXPECT_EQ(ReadFile(Bad()), damaged);

  fs::remove(File().string() + ".tmp");
  Hive().SetValue("Software\\Orvandel", "InstallDir", RegistryValue::String("/g"));
  EXPECT_EQ(Hive().GetValue("Software\\Orvandel", "InstallDir"), RegistryValue::String("/g"));
  EXPECT_EQ(ReadFile(Bad()), damaged);
  EXPECT_FALSE(fs::exists(Bad().string() + ".tmp"));
}

TEST_F(RegistryTest, FileThatCannotBeReadIsNeverReplaced) {
  // A folder where the file should be: reading fails with EISDIR (this works as root, unlike chmod).
  fs::create_directories(File());
  WriteFile(File() / "inside", "player data");
  // Reads answer as for an empty hive and do not throw. A write cannot take that answer as its
  // start, since it would replace content it never saw; it passes the read error on.
  EXPECT_FALSE(Hive().KeyExists("Software"));
  EXPECT_TRUE(Hive().ListValues("").empty());
  try {
    Hive().SetValue("Software\\Orvandel", "InstallDir", RegistryValue::String("/g"));
    ADD_FAILURE() << "the write should fail";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), EISDIR);
  }
  EXPECT_EQ(ReadFile(File() / "inside"), "player data");
  // Not being readable is different from being damaged: there is no content to set aside.
  EXPECT_FALSE(fs::exists(Bad()));
}

TEST_F(RegistryTest, ConcurrentWritersInSeveralProcessesLoseNoUpdate) {
  constexpr int kWriters = 8;
  constexpr int kEach = 20;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int rc = 0;
      // No exception may leave the child and it ends with _exit, since the forked copy would
      // otherwise go on with this test and those after it, forking writers of its own.
      try {
        Registry hive(File());
        for (int i = 0; i < kEach; ++i) {
          hive.SetValue("Software\\Race", "w" + std::to_string(w) + "-" + std::to_string(i), RegistryValue::DWord(1));
          // Read, change, write of one counter: a lost update shows as a smaller total.
          hive.EditValues("Software\\Race", true, [](RegistryEntries& v) {
            // Null as long as there is no counter, which then starts at 1. n points into v, and
            // its number is read before PutValue changes the list.
            const RegistryValue* n = FindValue(v, "Count");
            PutValue(v, "Count", RegistryValue::QWord(n ? n->Number + 1 : 1));
            return true;
          });
        }
      } catch (...) {
        rc = 1;
      }
      ::_exit(rc);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto values = Hive().ListValues("Software\\Race");
  // 8 writers with 20 names each make 160 values, and Count is one more: 161.
  EXPECT_EQ(values.size(), kWriters * kEach + 1u);
  // Two writers that both read 41 and wrote 42 would leave the total below 160.
  EXPECT_EQ(Hive().GetValue("Software\\Race", "Count"), RegistryValue::QWord(kWriters * kEach));
  std::set<std::string> names;
  for (const auto& [name, value] : values) names.insert(name);
  EXPECT_EQ(names.size(), values.size());
}

TEST(RegistryCurrentUser, LivesUnderTheConfigHome) {
  // Has to exist before CurrentUser is called, so that the path and the write below land in a
  // config home made for the test and not in the user's own.
  orv::tests::SandboxHome home;
  EXPECT_EQ(Registry::CurrentUser().File(), home.ConfigHome() / "Orvandel" / "registry.json");
  Registry::CurrentUser().SetValue("Software\\Orvandel", "InstallDir", RegistryValue::String("/x"));
  EXPECT_TRUE(fs::exists(home.ConfigHome() / "Orvandel" / "registry.json"));
}
