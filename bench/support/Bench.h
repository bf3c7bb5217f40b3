#pragma once
// What the tool-comparison drivers share: sizes from the environment, command-line tools run through
// the shell and timed, the process's peak memory, and the median and range of repeated rounds. Work
// files go to a tests' TempDir (under $TMPDIR, else /tmp); their bytes come from bench/BenchData.h.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orv::bench {

// Failures of a benchmark's set-up or a wrong result are std::runtime_error, which a driver's main
// reports (through Main) once the work folder is gone.

// The environment variable as an integer (plain digits), or `fallback` when unset or empty; anything
// else fails.
std::int64_t EnvInt(const char* name, std::int64_t fallback);
// The variable's whitespace-separated integers, or `fallback` when unset or empty.
std::vector<std::int64_t> EnvInts(const char* name, const std::vector<std::int64_t>& fallback);
// ORV_BENCH_ROUNDS, or `fallback`.
int Rounds(int fallback);

// `count` sizes in [total/count/2, total/count*3/2] that add up to `total` exactly.
std::vector<std::int64_t> SplitSizes(std::int64_t total, std::int64_t count, std::uint64_t seed);

// The text quoted as one word for /bin/sh.
std::string ShellQuote(const std::string& text);
// Runs `command` with /bin/sh -c (standard output shared: redirect it in the command), waits for it and
// returns the wall time in seconds. A non-zero exit fails with the command's text.
double RunShell(const std::string& command);
// Writes the paths, NUL-terminated, for `xargs -0 -a`.
void WritePathList(const std::filesystem::path& file, const std::vector<std::filesystem::path>& paths);
// Reads every file once, so that the rounds after it all find them in the page cache.
void ReadAll(const std::vector<std::filesystem::path>& paths);

// This process's resident memory now and its peak (VmRSS and VmHWM), in bytes.
std::int64_t ResidentBytes();
std::int64_t PeakResidentBytes();
// Sets the peak back to the memory resident now (Linux's clear_refs), so that the next peak read
// covers only what ran in between.
void ResetPeakResident();

double Seconds(std::int64_t nanoseconds);
// A steady clock in nanoseconds.
std::int64_t NowNs();

// Median, smallest and largest of the rounds' values.
struct Spread {
  double Median = 0;
  double Min = 0;
  double Max = 0;
};
Spread SpreadOf(std::vector<double> values);

// "1,234.5 MB/s (1,100.0-1,300.2)": bytes over each round's seconds, in 10^6 bytes per second.
std::string Rate(std::int64_t bytes, const std::vector<double>& seconds);
// "0.123 s (0.120-0.130)".
std::string Wall(const std::vector<double>& seconds);
// Bytes in MiB with one decimal.
std::string Mib(std::int64_t bytes);
// "load 4.25": the machine's load average over the last minute, as /proc/loadavg gives it now. Every
// figure of a report carries the load of the minute its rounds ended in: the machine is shared, and a
// figure means little without it.
std::string Load();
// One line of a report: two spaces, the label and the value in columns, the note after them, then the
// load (Load).
std::string Row(const std::string& label, const std::string& value, const std::string& note = "");
// A number with `decimals` decimals.
std::string Fixed(double value, int decimals);
// Fails with `what` when `ok` is false: a benchmark whose result is wrong measures nothing.
void Require(bool ok, const std::string& what);
// Runs a driver's body: prints a failure to standard error and returns 1, else 0.
int Main(const std::function<void()>& body);

}  // namespace orv::bench
