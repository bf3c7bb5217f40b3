#include <QProcess>
#include <gtest/gtest.h>

// The executable answers "--version" with the launcher's three-part version and nothing else.
TEST(LauncherExecutable, VersionPrintsThreeComponents) {
  QProcess p;
  p.start(QStringLiteral(ORV_LAUNCHER_EXE), {QStringLiteral("--version")});
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(p.readAllStandardOutput().toStdString(), "1.0.7\n");
}
