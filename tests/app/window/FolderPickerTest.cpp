// The install prompt's two folder pickers open where the install would go: at the proposed install
// folder, or at its nearest ancestor that exists, never at the folder the launcher was started from.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/viewmodels/MainViewModel.h"
#include "app/views/MainWindow.h"
#include "core/InstallLayout.h"
#include "core/LauncherConfig.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"

namespace orv::launcher::tests {
namespace {

namespace fs = std::filesystem;
using orv::tests::SandboxHome;
using orv::tests::TempDir;
using orv::tests::WriteFile;

// Searches all top-level widgets, because the window's slots are called without handing a dialog
// back. Hidden dialogs are skipped, so a rejected picker that still awaits deletion does not
// count; null means none is on screen.
QFileDialog* OpenPicker() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QFileDialog*>(w); dialog != nullptr && dialog->isVisible()) return dialog;
  return nullptr;
}

QString Text(const fs::path& p) { return QString::fromStdString(p.string()); }

TEST(FolderPickerTest, PickerFolderIsTheNearestExistingFolder) {
  TempDir dir;
  fs::create_directories(dir / "Games" / "Orvandel");
  WriteFile(dir / "a-file", "");
  struct Case {
    // `opens` is compared as text, so the answer must come back without a trailing slash or "..".
    // For Games/Deep/Deeper/Orvandel, three missing levels are climbed to reach Games; for
    // a-file/Orvandel, the existing a-file is passed over because it is no folder.
    fs::path proposed, opens;
  } cases[] = {
      {dir / "Games" / "Orvandel", dir / "Games" / "Orvandel"},
      {dir / "Games" / "Orvandel" / "", dir / "Games" / "Orvandel"},
      {dir / "Games" / "Deep" / "Deeper" / "Orvandel", dir / "Games"},
      {dir / "Games" / ".." / "Games" / "New", dir / "Games"},
      {dir / "a-file" / "Orvandel", dir.Path()},
      {"/", "/"},
  };
  for (const Case& c : cases) EXPECT_EQ(views::MainWindow::PickerFolder(Text(c.proposed)).toStdString(), c.opens.string()) << c.proposed;
}

TEST(FolderPickerTest, BothPickersOpenAtTheProposedInstallFolder) {
  SandboxHome home;
  // An existing folder outside the expected path: a picker that fell back to the working directory
  // would open here and fail the comparison below.
  const fs::path elsewhere = home.Home() / "started-here";
  fs::create_directories(elsewhere);
  const fs::path previous = fs::current_path();
  fs::current_path(elsewhere);

  core::LauncherConfig config;
  const core::InstallLayout layout("Game", core::InstallLayout::DefaultRoot());
  auto vm = std::make_unique<viewmodels::MainViewModel>(config, layout, home.Home() / "OrvandelLauncher", true,
                                                        std::nullopt);
  // Declared after `vm`, whose raw pointer it takes, so the window is destroyed first.
  views::MainWindow window(vm.get());
  // Only Games exists. SetInstallFolder appends "Orvandel", so both New and New/Orvandel are
  // missing and the pickers must climb two levels.
  fs::create_directories(home.Home() / "Games");
  vm->SetInstallFolder(Text(home.Home() / "Games" / "New"));
  ASSERT_EQ(vm->InstallFolder().toStdString(), (home.Home() / "Games" / "New" / "Orvandel").string());

  for (bool locate : {false, true}) {
    SCOPED_TRACE(locate ? "Locate existing" : "Change folder");
    if (locate) window.OnLocateExisting();
    else window.OnPickFolder();
    QFileDialog* picker = OpenPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(QDir::cleanPath(picker->directory().absolutePath()).toStdString(), (home.Home() / "Games").string());
    picker->reject();
    QApplication::processEvents();
    // processEvents alone can leave deferred deletions pending, so they are delivered explicitly
    // before the next pass looks for its own picker.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(OpenPicker(), nullptr);
  }
  // The working directory belongs to the whole process, so later tests would inherit the change.
  fs::current_path(previous);
}

}  // namespace
}  // namespace orv::launcher::tests
