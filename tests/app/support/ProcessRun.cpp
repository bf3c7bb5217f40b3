/*
 * Runs child programs to a definite end and prepares launcher files on disk for the process tests.
 */
#include "tests/app/support/ProcessRun.h"

#include <QProcess>

#include "tests/support/TempDir.h"

namespace orv::launcher::tests {

namespace fs = std::filesystem;

ProcessResult RunProcess(const QString& program, const QStringList& args, std::chrono::milliseconds limit) {
  QProcess p;
  p.start(program, args);
  p.closeWriteChannel();  // a prompt that reads its answer sees the end of input
  ProcessResult result;
  result.finished = p.waitForFinished(static_cast<int>(limit.count()));
  if (!result.finished) {
    // After a timeout the second wait lets the killed process end, so its status and remaining
    // output can be read. The result is then finished false, crashed true and exitCode -1.
    p.kill();
    p.waitForFinished();
  }
  result.crashed = p.exitStatus() == QProcess::CrashExit;
  result.exitCode = result.crashed ? -1 : p.exitCode();
  result.out = p.readAllStandardOutput().toStdString();
  result.err = p.readAllStandardError().toStdString();
  return result;
}

fs::path CopyLauncher(const fs::path& dir) {
  const fs::path exe = dir / "OrvandelLauncher";
  // copy_file does not create missing folders, so this comes first.
  fs::create_directories(dir);
  fs::copy_file(ORV_LAUNCHER_EXE, exe, fs::copy_options::overwrite_existing);
  return exe;
}

std::vector<fs::path> PlantLeftovers(const fs::path& exe) {
  std::vector<fs::path> files;
  for (const char* suffix : {".old", ".new", ".failed", ".orv-tmp"}) {
    // The suffix follows the whole name: dir/OrvandelLauncher gives dir/OrvandelLauncher.old.
    files.push_back(exe.string() + suffix);
    orv::tests::WriteFile(files.back(), "leftover");
  }
  return files;
}

}  // namespace orv::launcher::tests
