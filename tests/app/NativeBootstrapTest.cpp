/*
 * Starts a host program in a child process to check how the launcher's native libraries are
 * unpacked, loaded and repaired. Each test prepares the executable's folder or the runtime folder,
 * runs the host, and then judges its exit code, the library names it prints, the files on disk and
 * the log. The fixture gives every test its own home, executable folder and log folder. Within one
 * test they persist between starts, so several tests run the host once to fill the runtime folder,
 * damage a copy and run it again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/io/Sha256Hasher.h"
#include "tests/app/support/ProcessRun.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using orv::launcher::tests::ProcessResult;
using orv::launcher::tests::RunProcess;
using orv::tests::ReadFile;
using orv::tests::SandboxHome;
using orv::tests::TempDir;
using orv::tests::WriteFile;

const fs::path SetDir = ORV_NATIVE_SET;
const std::string A = "liborvnative_a.so", B = "liborvnative_b.so";

// The key the launcher names the runtime folder with, worked out from the built files.
std::string ExpectedKey() {
  // Each library adds its name and size, in name order. With sizes 100 and 200 the text is
  // "native/liborvnative_a.so:100;native/liborvnative_b.so:200;", and the first 16 hex digits of
  // its SHA-256 are the key. Contents do not enter it, so builds with equal names and sizes share
  // a folder.
  std::string text;
  for (const auto& name : {A, B}) text += "native/" + name + ":" + std::to_string(fs::file_size(SetDir / name)) + ";";
  orv::launcher::core::io::Sha256Hasher hasher;
  hasher.Append(text.data(), text.size());
  return hasher.FinishHex().substr(0, 16);
}

class NativeBootstrapTest : public ::testing::Test {
 protected:
  fs::path Runtime() const { return home.DataHome() / "Orvandel" / "runtime"; }
  fs::path Folder() const { return Runtime() / ExpectedKey(); }
  std::string Log() const { return fs::exists(logs.Path()) ? ReadAllLogs() : ""; }

  // Every start is a new process, since a library loaded by an earlier start would otherwise still
  // be in memory.
  ProcessResult Host(const std::string& set = "good") {
    return RunProcess(QStringLiteral(ORV_NATIVE_HOST), {QString::fromStdString(set), QString::fromStdString(exeDir.Path().string()),
                                                       QString::fromStdString(logs.Path().string())});
  }

  std::string ReadAllLogs() const {
    std::string text;
    for (const auto& entry : fs::directory_iterator(logs.Path())) text += ReadFile(entry.path());
    return text;
  }

  // Compares whole contents, not just sizes, and accepts nothing but .so files, so temporary files
  // must be gone as well.
  void ExpectExtractedIntact() {
    for (const auto& name : {A, B}) EXPECT_EQ(ReadFile(Folder() / name), ReadFile(SetDir / name)) << name;
    for (const auto& entry : fs::directory_iterator(Folder()))
      EXPECT_EQ(entry.path().extension(), ".so") << "left over: " << entry.path();
  }

  SandboxHome home;
  TempDir exeDir, logs;
};

TEST_F(NativeBootstrapTest, ExtractsIntoTheContentFolderLoadsInNameOrderAndPrunesOthers) {
  // A folder named like a key but belonging to other libraries, which the start is expected to
  // remove.
  WriteFile(Runtime() / "00112233aabbccdd" / A, "an earlier build's library");
  const ProcessResult run = Host();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "a b\n") << "b needs a, so a loads first";
  ExpectExtractedIntact();
  EXPECT_FALSE(fs::exists(Runtime() / "00112233aabbccdd"));
  EXPECT_EQ(Log(), "");

  // A second start finds the folder complete and writes nothing.
  const auto written = fs::last_write_time(Folder() / A);
  // The unchanged write time shows that the complete copy was reused and not written again with
  // the same bytes.
  EXPECT_EQ(Host().out, "a b\n");
  EXPECT_EQ(fs::last_write_time(Folder() / A), written);
}

TEST_F(NativeBootstrapTest, LibrariesBesideTheExecutableAreUsedAsTheyAre) {
  fs::copy_file(SetDir / A, exeDir / A);
  fs::copy_file(SetDir / B, exeDir / B);
  const ProcessResult run = Host();
  EXPECT_EQ(run.out, "none\n") << "nothing loaded by the bootstrap";
  EXPECT_FALSE(fs::exists(Runtime()));
}

TEST_F(NativeBootstrapTest, OnlySomeBesideTheExecutableExtractsThemAll) {
  // One library beside the executable is not mixed with an extracted one: both come from the
  // runtime folder.
  fs::copy_file(SetDir / A, exeDir / A);
  const ProcessResult run = Host();
  EXPECT_EQ(run.out, "a b\n") << run.err;
  ExpectExtractedIntact();
}

TEST_F(NativeBootstrapTest, ATruncatedCopyIsWrittenAgainBeforeItLoads) {
  ASSERT_EQ(Host().exitCode, 0);
  // Half the length is enough for the size check to notice, before the loader sees the file.
  fs::resize_file(Folder() / B, fs::file_size(Folder() / B) / 2);
  const ProcessResult run = Host();
  EXPECT_EQ(run.out, "a b\n") << run.err;
  ExpectExtractedIntact();
  EXPECT_EQ(Log(), "") << "no load was tried on the short file";
}

TEST_F(NativeBootstrapTest, ADamagedCopyOfTheRightLengthIsWrittenAgainOnce) {
  ASSERT_EQ(Host().exitCode, 0);
  std::string damaged = ReadFile(Folder() / B);
  // Zeroing the first 64 bytes wipes the ELF header but keeps the length, so the size check passes
  // and only the failed load reveals the damage.
  std::fill(damaged.begin(), damaged.begin() + 64, '\0');
  WriteFile(Folder() / B, damaged);
  const ProcessResult run = Host();
  EXPECT_EQ(run.out, "a b\n") << run.err;
  ExpectExtractedIntact();
  const std::string log = Log();
  EXPECT_NE(log.find("WARN  native liborvnative_b.so would not load ("), std::string::npos) << log;
  EXPECT_NE(log.find("); extracting it again"), std::string::npos) << log;
}

// What ends the start: a library that will not load even when written again, and a folder standing
// where a library belongs (the rename fails, the folder stays, and neither load can succeed).
TEST_F(NativeBootstrapTest, ALibraryThatNeverLoadsEndsTheStart) {
  const ProcessResult broken = Host("broken");
  EXPECT_EQ(broken.exitCode, 1);
  // The loader's own message names the dependency it could not find, and the error output must
  // pass it on.
  EXPECT_NE(broken.err.find("native liborvnative_c.so would not load (liborvnative_gone.so"), std::string::npos)
      << broken.err;
  EXPECT_NE(Log().find("WARN  native liborvnative_c.so would not load"), std::string::npos);

  // This makes a folder with the library's name and puts a file in it. A file cannot be renamed
  // over a folder, so the extraction cannot replace it.
  WriteFile(Folder() / A / "in the way", "");
  const ProcessResult blocked = Host();
  EXPECT_EQ(blocked.exitCode, 1);
  EXPECT_NE(blocked.err.find("native liborvnative_a.so would not load"), std::string::npos) << blocked.err;
  EXPECT_TRUE(fs::is_directory(Folder() / A));
  // The temporary file must be removed even though its rename failed.
  for (const auto& entry : fs::directory_iterator(Folder()))
    EXPECT_NE(entry.path().extension(), ".tmp") << "left over: " << entry.path();
}

}  // namespace
