/*
 * Checks named events and mutexes that are shared between processes through files in a private
 * folder of the user, first within this process and then against a helper program. The fixture
 * gives each test a sandboxed home. A helper that has to hold an object creates a ready file, and
 * the test waits for that file before it looks at the object. Where a test is about a dead owner,
 * it kills the helper first and then looks at what is left.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/ChildProcess.h"
#include "platform/NamedEvent.h"
#include "platform/NamedMutex.h"
#include "platform/UserRuntimeDir.h"
#include "tests/support/Eventually.h"
#include "tests/support/SandboxHome.h"

using namespace orv::platform;
using orv::tests::Eventually;
using orv::tests::ReadFile;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path kChild = ORV_TEST_CHILD;

class NamedObjectTest : public ::testing::Test {
 protected:
  fs::path Folder() const { return m_home.RuntimeDir() / "Orvandel"; }
  fs::path Ready() const { return m_home.Home() / "ready"; }
  // Starts the test program in `mode` and waits until it has done its part.
  ChildProcess StartReady(std::vector<std::string> args) {
    // A ready file from an earlier helper of the same test would end the wait below at once,
    // before the new helper holds its object.
    fs::remove(Ready());
    auto child = ChildProcess::Start(kChild, args, {});
    EXPECT_TRUE(Eventually([&] { return fs::exists(Ready()); }));
    return child;
  }
  // The kill does not take effect at once, so this waits for the exit; callers look at the
  // leftovers of a dead owner right after it.
  static void End(ChildProcess& child) {
    child.KillTree();
    EXPECT_TRUE(child.WaitForExit(30s));
  }

  orv::tests::SandboxHome m_home;
};

// Gives the errno carried by a thrown std::system_error, or 0 when nothing was thrown, so a
// refusal that does not happen shows up as 0 against the expected code.
int ErrnoOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::system_error& e) {
    return e.code().value();
  }
  return 0;
}

}  // namespace

TEST_F(NamedObjectTest, PerUserFolderIsPrivateAndUnsafeFoldersAreRefused) {
  EXPECT_EQ(UserRuntimeDir(), Folder());
  struct stat st {};
  ASSERT_EQ(::stat(Folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  fs::path loose = m_home.Home() / "loose", link = m_home.Home() / "link", foreign = m_home.Home() / "foreign";
  fs::create_directory(loose);
  fs::permissions(loose, fs::perms(0755));
  fs::create_directory_symlink(Folder(), link);
  // Mode 0755 lets other users in, and the link is refused although the folder it leads to is
  // private.
  EXPECT_EQ(ErrnoOf([&] { EnsurePrivateDir(loose); }), EACCES);
  EXPECT_EQ(ErrnoOf([&] { EnsurePrivateDir(link); }), EACCES);
  // Giving a folder to another user takes root. Mode 0700 leaves the owner as the one reason for
  // the refusal.
  if (::geteuid() == 0) {
    fs::create_directory(foreign);
    fs::permissions(foreign, fs::perms(0700));
    ASSERT_EQ(::chown(foreign.c_str(), 12345, 12345), 0);
    EXPECT_EQ(ErrnoOf([&] { EnsurePrivateDir(foreign); }), EACCES);
  }

  ::unsetenv("XDG_RUNTIME_DIR");  // SandboxHome puts it back
  EXPECT_EQ(UserRuntimeDir(), fs::path("/tmp/Orvandel-" + std::to_string(::geteuid())));
}

TEST_F(NamedObjectTest, ObjectNamesMapToPlainFileNames) {
  EXPECT_EQ(NamedObjectFile("Local\\OrvandelLauncher", ".lock"), Folder() / "OrvandelLauncher.lock");
  EXPECT_EQ(NamedObjectFile("Plain", ".event"), Folder() / "Plain.event");
  // Once the "Local\" prefix is gone, these leave an empty name, a separator or a leading dot.
  for (const char* bad : {"", "Local\\", "a/b", "Local\\a\\b", ".hidden", "Local\\.."})
    EXPECT_EQ(ErrnoOf([&] { NamedObjectFile(bad, ".lock"); }), EINVAL) << bad;
}

TEST_F(NamedObjectTest, EventIsNeverCreatedByOpenAndGoesWithItsLastHandle) {
  const std::string name = "Local\\OrvandelLauncher-started-4242";
  const fs::path file = Folder() / "OrvandelLauncher-started-4242.event";
  EXPECT_FALSE(NamedEvent::Open(name));
  EXPECT_FALSE(fs::exists(file));

  auto first = NamedEvent::Create(name);
  EXPECT_FALSE(first.IsSet());
  auto second = NamedEvent::Open(name);
  ASSERT_TRUE(second);
  second->Set();
  EXPECT_TRUE(first.IsSet());
  // This third handle closes at the end of the statement and must not take the file away from the
  // two still open.
  EXPECT_TRUE(NamedEvent::Create(name).IsSet());  // an existing event keeps its state
  first.Close();
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(second->IsSet());
  second->Close();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(NamedEvent::Open(name));
  EXPECT_FALSE(NamedEvent::Create(name).IsSet());
}

TEST_F(NamedObjectTest, EventSetByAnotherProcessIsSeenHere) {
  auto event = NamedEvent::Create("Local\\cross");
  auto setter = ChildProcess::Start(kChild, {"event-set", "Local\\cross"}, {});
  ASSERT_TRUE(setter.WaitForExit(30s));
  EXPECT_EQ(setter.ExitCode(), 0);
  EXPECT_TRUE(event.IsSet());

  auto missing = ChildProcess::Start(kChild, {"event-set", "Local\\nobody"}, {});
  ASSERT_TRUE(missing.WaitForExit(30s));
  EXPECT_EQ(missing.ExitCode(), 3);
  EXPECT_FALSE(fs::exists(Folder() / "nobody.event"));
}

TEST_F(NamedObjectTest, EventLeftByADeadProcessIsStaleAndNeverSet) {
  const fs::path file = Folder() / "stale.event";
  auto owner = StartReady({"event-create", "stale", Ready().string(), "set"});
  {
    // This handle has to close before the owner dies, or it would keep the event in use and the
    // file would not be stale.
    auto live = NamedEvent::Open("stale");
    ASSERT_TRUE(live);
    EXPECT_TRUE(live->IsSet());
  }
  End(owner);
  ASSERT_TRUE(fs::exists(file));  // nobody removed it
  EXPECT_FALSE(NamedEvent::Open("stale"));
  EXPECT_FALSE(fs::exists(file));

  // The same leftover again, now met by Create, which must start unset instead of taking over the
  // old state.
  auto again = StartReady({"event-create", "stale", Ready().string(), "set"});
  End(again);
  ASSERT_TRUE(fs::exists(file));
  auto fresh = NamedEvent::Create("stale");
  EXPECT_FALSE(fresh.IsSet());
}

TEST_F(NamedObjectTest, TwoMutexesInOneProcessConflict) {
  NamedMutex first("Local\\OrvandelLauncher"), second("Local\\OrvandelLauncher");
  EXPECT_TRUE(first.TryAcquire());
  // A repeated acquire by the holder succeeds and is not counted: the single Close below frees the
  // mutex for the second object.
  EXPECT_TRUE(first.TryAcquire());
  EXPECT_TRUE(first.Owned());
  EXPECT_FALSE(second.TryAcquire());
  EXPECT_FALSE(second.Wait(20ms));
  EXPECT_FALSE(second.Wait(-5ms));
  EXPECT_FALSE(second.Owned());
  first.Close();
  EXPECT_FALSE(first.Owned());
  EXPECT_TRUE(second.TryAcquire());
}

TEST_F(NamedObjectTest, MutexHeldByAnotherProcessIsAcquiredWhenThatProcessDies) {
  NamedMutex mine("Local\\OrvandelLauncher");
  auto holder = StartReady({"mutex", "Local\\OrvandelLauncher", Ready().string()});
  // The helper writes 1 when it got the mutex and 0 when it did not.
  EXPECT_EQ(ReadFile(Ready()), "1");
  EXPECT_FALSE(mine.TryAcquire());
  holder.KillTree();
  EXPECT_TRUE(mine.Wait(30s));  // abandoned

  auto loser = StartReady({"mutex", "Local\\OrvandelLauncher", Ready().string()});
  EXPECT_EQ(ReadFile(Ready()), "0");
  End(loser);
}

TEST_F(NamedObjectTest, ClosingAMutexEndsAWaitOnIt) {
  NamedMutex holder("m"), waiter("m");
  ASSERT_TRUE(holder.TryAcquire());
  bool acquired = true;
  std::thread wait([&] { acquired = waiter.Wait(std::chrono::milliseconds::max()); });
  // Close may come before the thread has entered Wait or during it. Both orders must give false; a
  // missed close would leave the join hanging.
  waiter.Close();
  wait.join();
  EXPECT_FALSE(acquired);
}

TEST_F(NamedObjectTest, ChildrenDoNotInheritTheLocks) {
  NamedMutex mutex("inherit");
  ASSERT_TRUE(mutex.TryAcquire());
  auto event = NamedEvent::Create("inherit");
  // This child outlives both closes below. Had it inherited the descriptors, the mutex would still
  // be held and the event file would still be there.
  auto child = ChildProcess::Start(kChild, {"sleep", "60"}, {});
  mutex.Close();
  event.Close();
  EXPECT_TRUE(NamedMutex("inherit").TryAcquire());
  EXPECT_FALSE(fs::exists(Folder() / "inherit.event"));
  End(child);
}
