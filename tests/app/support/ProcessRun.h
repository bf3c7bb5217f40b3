#pragma once
// Runs a program to its end for the process tests, and copies of the launcher to run beside the files
// a self-update leaves.
#include <QString>
#include <QStringList>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace orv::launcher::tests {

struct ProcessResult {
  bool finished = false;  // ended within the limit (else it was killed)
  bool crashed = false;   // ended by a signal
  int exitCode = -1;
  std::string out, err;
};

// Standard input is closed at once.
ProcessResult RunProcess(const QString& program, const QStringList& args,
                         std::chrono::milliseconds limit = std::chrono::seconds(60));

// A copy of the built launcher at dir/OrvandelLauncher.
std::filesystem::path CopyLauncher(const std::filesystem::path& dir);

// The files a self-update leaves beside `exe` (".old", ".new", ".failed", ".orv-tmp").
std::vector<std::filesystem::path> PlantLeftovers(const std::filesystem::path& exe);

}  // namespace orv::launcher::tests
