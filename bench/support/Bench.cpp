/*
 * Gives the benchmark drivers their shared plumbing: settings parsed from the environment, shell
 * commands timed on a steady clock, memory figures read from /proc, and report text built from the
 * times of repeated rounds. A driver collects one time in seconds per round, and Rate or Wall
 * passes the list through SpreadOf and Fixed to make the text that Row lays out in columns. Errors
 * found here are thrown through Fail, mostly by way of Require, and Main turns them into a message
 * and an exit code. No state is kept between calls, but a peak memory reading covers a chosen span
 * only if ResetPeakResident ran at its start.
 */
#include "bench/support/Bench.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "core/io/FileHandle.h"
#include "platform/ChildProcess.h"

namespace orv::bench {

namespace fs = std::filesystem;
using launcher::core::io::FileHandle;

namespace {

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

std::int64_t ParseInt(const char* name, const std::string& text) {
  // Signs and spaces are refused along with letters. Eighteen digits reach at most
  // 999,999,999,999,999,999, which is below the 64-bit limit of about 9.22e18, so stoll cannot
  // overflow.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18)
    Fail(std::string(name) + ": not a number: '" + text + "'");
  return std::stoll(text);
}

std::int64_t StatusField(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  // The colon must follow the name directly, so a longer field that begins with the same letters
  // does not match. stoll skips the padding and stops at " kB": 12345 kB gives 12,641,280 bytes.
  while (std::getline(in, line))
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':')
      return std::stoll(line.substr(length + 1)) * 1024;  // "VmHWM:   12345 kB"
  return -1;
}

}  // namespace

std::int64_t EnvInt(const char* name, std::int64_t fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  return ParseInt(name, value);
}

std::vector<std::int64_t> EnvInts(const char* name, const std::vector<std::int64_t>& fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  std::istringstream in(value);
  std::vector<std::int64_t> out;
  for (std::string word; in >> word;) out.push_back(ParseInt(name, word));
  // A value of nothing but spaces passes the check above yet yields no words, so it counts as
  // unset too.
  if (out.empty()) return fallback;
  return out;
}

int Rounds(int fallback) {
  const auto rounds = EnvInt("ORV_BENCH_ROUNDS", fallback);
  // The lower bound guarantees SpreadOf at least one value, and the upper one keeps the cast to
  // int exact.
  if (rounds < 1 || rounds > 1000) Fail("ORV_BENCH_ROUNDS must be 1 to 1000");
  return static_cast<int>(rounds);
}

std::vector<std::int64_t> SplitSizes(std::int64_t total, std::int64_t count, std::uint64_t seed) {
  Require(count > 0 && total >= count * 2, "sizes: need at least two bytes per file");
  const std::int64_t mean = total / count;
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<std::int64_t> size(mean / 2, mean * 3 / 2);
  std::vector<std::int64_t> sizes;
  std::int64_t sum = 0;
  for (std::int64_t i = 0; i < count; ++i) {
    sizes.push_back(size(random));
    sum += sizes.back();
  }
  // Spread the difference to the exact total over every file, keeping each in range.
  std::int64_t diff = total - sum;
  // Goes round the files, moving each by at most a quarter of the mean and only as far as its
  // range allows. With a mean of 1000 and 600 bytes left to place, a file of 1400 is offered 250,
  // stops at 1500, and leaves 500 for the next ones.
  for (std::size_t i = 0; diff != 0; i = (i + 1) % sizes.size()) {
    const std::int64_t step = std::clamp<std::int64_t>(diff, -(mean / 4), mean / 4);
    const std::int64_t next = std::clamp(sizes[i] + step, mean / 2, mean * 3 / 2);
    diff -= next - sizes[i];
    sizes[i] = next;
  }
  return sizes;
}

std::string ShellQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped
    // quote added and the word reopened: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

double RunShell(const std::string& command) {
  const std::int64_t start = NowNs();
  auto child = platform::ChildProcess::Start("/bin/sh", {"-c", command}, {});
  while (!child.WaitForExit(std::chrono::hours(1))) {
  }
  const std::int64_t end = NowNs();
  const auto code = child.ExitCode();
  // A child that ended without an exit code counts as failed too and is reported as -1.
  if (!code || *code != 0)
    Fail("command failed (exit " + std::to_string(code.value_or(-1)) + "): " + command);
  return Seconds(end - start);
}

void WritePathList(const fs::path& file, const std::vector<fs::path>& paths) {
  std::ofstream out(file, std::ios::binary);
  for (const auto& p : paths) out << p.string() << '\0';
  Require(static_cast<bool>(out), "cannot write " + file.string());
}

void ReadAll(const std::vector<fs::path>& paths) {
  std::vector<char> buffer(1 << 20);
  for (const auto& p : paths) {
    FileHandle in = FileHandle::Open(p, O_RDONLY);
    while (::read(in.Get(), buffer.data(), buffer.size()) > 0) {
    }
  }
}

std::int64_t ResidentBytes() { return StatusField("VmRSS"); }
std::int64_t PeakResidentBytes() { return StatusField("VmHWM"); }

void ResetPeakResident() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  // The stream buffers the text, so the kernel sees the write, and can refuse it, only at the
  // flush; the check has to come after it.
  out.flush();
  Require(static_cast<bool>(out), "cannot reset the peak resident memory (/proc/self/clear_refs)");
}

double Seconds(std::int64_t nanoseconds) { return static_cast<double>(nanoseconds) / 1e9; }

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Spread SpreadOf(std::vector<double> values) {
  Require(!values.empty(), "no rounds");
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // An even count takes the mean of the two middle values: 1, 2, 4, 10 gives 3.
  const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back()};
}

std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string Rate(std::int64_t bytes, const std::vector<double>& seconds) {
  std::vector<double> rates;
  // Each round is converted before the spread is taken, so the smallest rate belongs to the
  // slowest round: 2e9 bytes in 1, 2 and 4 s print as "1000 MB/s (500-2000)".
  for (double s : seconds) rates.push_back(static_cast<double>(bytes) / s / 1e6);
  const Spread spread = SpreadOf(rates);
  return Fixed(spread.Median, 0) + " MB/s (" + Fixed(spread.Min, 0) + "-" + Fixed(spread.Max, 0) + ")";
}

std::string Wall(const std::vector<double>& seconds) {
  const Spread spread = SpreadOf(seconds);
  return Fixed(spread.Median, 3) + " s (" + Fixed(spread.Min, 3) + "-" + Fixed(spread.Max, 3) + ")";
}

std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string minute;
  in >> minute;
  return "load " + (minute.empty() ? std::string("?") : minute);
}

std::string Row(const std::string& label, const std::string& value, const std::string& note) {
  std::string line = "  " + label;
  // Pads to column 38 but always adds at least one space, so a long label pushes the value to the
  // right instead of being cut. The note is placed the same way at column 66.
  line.resize(std::max<std::size_t>(line.size() + 1, 38), ' ');
  line += value;
  if (!note.empty()) {
    line.resize(std::max<std::size_t>(line.size() + 1, 66), ' ');
    line += note;
  }
  return line + "  [" + Load() + "]\n";
}

std::string Mib(std::int64_t bytes) { return Fixed(static_cast<double>(bytes) / 1048576.0, 1) + " MiB"; }

void Require(bool ok, const std::string& what) {
  if (!ok) Fail(what);
}

int Main(const std::function<void()>& body) {
  try {
    body();
    return 0;
  } catch (const std::exception& e) {
    // By now the body's locals have been destroyed by the unwinding, which is how a work folder
    // held there is removed before the message appears.
    std::cerr << "bench: " << e.what() << std::endl;
    return 1;
  }
}

}  // namespace orv::bench
