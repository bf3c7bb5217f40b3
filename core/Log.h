#pragma once
// The launcher's daily log: one file a day, "launcher-yyyyMMdd.log" in the folder given to Init, UTF-8
// with a signature at the start of a new file, CRLF line ends, lines "HH:mm:ss.fff LEVEL message".
// It never throws, and before Init nothing is written anywhere.
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orv::launcher::core::Log {

// Sets the folder, creates it and deletes log files last written more than 14 days ago.
void Init(const std::filesystem::path& folder);
void Write(std::string_view level, std::string_view message);
void Warn(std::string_view message);
// The message, and when an exception is given ": " and its full text.
void Error(std::string_view message, std::exception_ptr error = nullptr);
void Error(std::string_view message, const std::exception& error);

// The folder set by Init, none before.
std::optional<std::filesystem::path> Dir();
// Forgets the folder again, so lines go nowhere (tests and the uninstall flow, which deletes it).
void Reset();

}  // namespace orv::launcher::core::Log
