#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/services/Installer.h"
#include "app/services/Shortcuts.h"
#include "core/AppsAndFeatures.h"
#include "core/Platform.h"
#include "platform/Registry.h"
#include "tests/support/Eventually.h"
#include "tests/support/SandboxHome.h"
#include "tests/support/TempDir.h"

namespace Installer = orv::launcher::services::Installer;
namespace Shortcuts = orv::launcher::services::Shortcuts;
namespace AppsAndFeatures = orv::launcher::core::AppsAndFeatures;
using orv::platform::Registry;
using orv::tests::Eventually;
using orv::tests::SandboxHome;
using orv::tests::TempDir;
using orv::tests::WriteFile;
namespace fs = std::filesystem;

// "OrvandelLauncher --uninstall" run from a temporary install's own copy, without a display, so the
// boxes are prompts on its standard error and input. "y" removes the install, its records,
// shortcuts and icon, and the copy deletes itself (with the then empty root) a moment after it has
// exited; an input that ends at once answers the confirmation with its default, No, and removes
// nothing.
TEST(InstallerExecutable, UninstallFromTheCommandLine) {
  struct Case {
    const char* name;
    std::optional<std::string> input;
    int exitCode;
    bool removed;
  } cases[] = {{"input closed", std::nullopt, 1, false}, {"yes", "y\n", 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SandboxHome home;
    TempDir dir;
    const fs::path root = dir / "Orvandel";
    WriteFile(root / "Game" / "data.bin", "game");
    WriteFile(root / ".orv" / "state.json", "{}");
    Installer::Register(root, ORV_LAUNCHER_EXE, true);
    const fs::path copy = root / orv::launcher::core::Platform::LauncherFile;
    ASSERT_TRUE(fs::exists(copy));

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(copy.string()), {QStringLiteral("--uninstall")});
    ASSERT_TRUE(process.waitForStarted(30000));
    if (c.input) process.write(c.input->data(), static_cast<qint64>(c.input->size()));
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), c.exitCode) << process.readAllStandardError().toStdString();

    EXPECT_EQ(fs::exists(root / "Game"), !c.removed);
    EXPECT_EQ(fs::exists(Installer::DesktopShortcut()), !c.removed);
    EXPECT_EQ(fs::exists(Shortcuts::IconFile()), !c.removed);
    EXPECT_EQ(Registry::CurrentUser().KeyExists(AppsAndFeatures::Key), !c.removed);
    if (c.removed) {
      EXPECT_TRUE(Eventually([&] { return !fs::exists(root); })) << "the copy deletes itself and the root";
    } else {
      EXPECT_TRUE(fs::exists(copy));
    }
  }
}
