// The launcher's window against minimal Qt Quick programs under the same X display, rounds
// interleaved; run it under Xvfb with OpenGL (scripts/bench window does).
//
//   bench_window [embers] [startup]          (no topic: both)
//
// - embers: the real ember layer (bench_window_embers) against one turning square
//   (bench_window_minimal spin), both 1536 x 1024 on the same background, each in a process of its
//   own: the process's CPU time over ORV_BENCH_WINDOW_SECONDS (20) after a 3 s settle, the frames in
//   that time, the render thread's work per frame, and the layer's step and node times. Goal: at most
//   1.0 times the CPU of the square under a QML animation, and about 30 steps a second. The whole
//   launcher idle at its install prompt and at Ready (an install that is up to date against the
//   development channel, tools/devserver) is measured against the square in a window of the
//   launcher's size: goal at most 2.0 times, with swaps paced at 60 Hz and unpaced alike.
// - startup: the launcher (fresh home, nothing installed: it opens at the install prompt and starts no
//   update) against bench_window_minimal showing the launcher's 1536 x 1024 frame picture in a window
//   of the launcher's size: process start to first frame warm (goal at most 1.5 times) and cold (a new
//   home each time, so no Qt or Mesa shader cache and no QML cache: goal at most 3 times), resident
//   memory once idle (ORV_BENCH_IDLE_SECONDS, 5, after the first frame), and the render preview's wall
//   time against the minimal program grabbing its picture after the same settle time.
//
// The first frame is the first buffer swap, seen by the preloaded frame shim (FrameShim.cpp) in
// either program alike. ORV_BENCH_ROUNDS: rounds after one warm-up round of each (embers 3, startup 5).
// Every section prints the load average (1 minute) at its start and end: the machine may be shared.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/Bench.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace orv::bench;

namespace {

// The launcher waits this long after its first frame before it grabs the preview (MainWindow).
constexpr int kPreviewSettleMs = 1500;

struct Programs {
  fs::path Launcher = ORV_BENCH_LAUNCHER;
  fs::path Minimal = ORV_BENCH_MINIMAL;
  fs::path Embers = ORV_BENCH_EMBERS;
  fs::path Shim = ORV_BENCH_SHIM;
  fs::path Picture = ORV_BENCH_PICTURE;
  fs::path DevServer = ORV_BENCH_DEVSERVER;
  fs::path DemoClient = ORV_BENCH_DEMO_CLIENT;
};

// The 1-minute load average now.
std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one;
}

using Env = std::map<std::string, std::string>;
using Values = std::map<std::string, double>;

// Starts `argv` with the environment plus `env`, standard output into `out` and errors into `err`.
pid_t Spawn(const std::vector<std::string>& argv, const Env& env, const fs::path& out, const fs::path& err) {
  Env merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> envText;
  for (const auto& [k, v] : merged) envText.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvCopy = argv;
  for (auto& a : argvCopy) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  Require(rc == 0, "could not start " + argv[0]);
  return pid;
}

// Waits for the child and returns its exit code (128 + signal when killed); -1 when it is no longer
// there to wait for (already reaped), which used to spin here for ever.
int WaitExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool Exited(pid_t pid, int* code) {
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) != pid) return false;
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "a=1 b=2.5" as values.
Values Parse(const std::string& line) {
  Values values;
  std::istringstream in(line);
  std::string pair;
  while (in >> pair) {
    const auto eq = pair.find('=');
    if (eq != std::string::npos) values[pair.substr(0, eq)] = std::atof(pair.c_str() + eq + 1);
  }
  return values;
}

// A field of /proc/<pid>/status in bytes ("VmRSS", "RssAnon", ...).
std::int64_t StatusBytes(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atoll(line.c_str() + field.size() + 1) * 1024;
  }
  throw std::runtime_error("no " + field + " for process " + std::to_string(pid));
}

// The process's user and system time so far, every thread (/proc/<pid>/stat), in seconds.
double CpuSeconds(pid_t pid) {
  const std::string stat = ReadText("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  Require(close != std::string::npos, "no stat for process " + std::to_string(pid));
  std::istringstream in(stat.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && in >> field; ++i) {  // fields 14 and 15, counting from the pid as 1
    if (i == 14) utime = std::atof(field.c_str());
    if (i == 15) stime = std::atof(field.c_str());
  }
  return (utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The shim's count of buffer swaps in `file`.
double Swaps(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::int64_t count = 0;
  in.read(reinterpret_cast<char*>(&count), sizeof count);
  Require(in.gcount() == sizeof count, "no swap count in " + file.string());
  return static_cast<double>(count);
}

struct FirstFrame {
  double Seconds = 0;  // since just before the process was started
  int Width = 0;
  int Height = 0;
};

// The shim's record in `log`, timed from `startNs`.
FirstFrame ReadFirstFrame(const fs::path& log, std::int64_t startNs) {
  Require(fs::exists(log), "no frame was shown");
  std::istringstream in(ReadText(log));
  long long ns = 0;
  FirstFrame frame;
  in >> ns >> frame.Width >> frame.Height;
  Require(ns > startNs, "the first frame's time precedes the start");
  frame.Seconds = Seconds(ns - startNs);
  return frame;
}

// Waits until the shim has written the first frame of `pid` into `log`.
FirstFrame WaitFirstFrame(pid_t pid, const fs::path& log, std::int64_t startNs, const fs::path& err) {
  const std::int64_t deadline = NowNs() + 60'000'000'000;
  while (!fs::exists(log)) {
    int code = 0;
    if (Exited(pid, &code)) throw std::runtime_error("exited with " + std::to_string(code) + " before its first frame; see " + err.string());
    Require(NowNs() < deadline, "no first frame within 60 s; see " + err.string());
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return ReadFirstFrame(log, startNs);
}

class Session {
 public:
  explicit Session(Programs programs) : m_programs(std::move(programs)) {
    const fs::path home = m_dir / "home";
    m_env = {{"HOME", home.string()},
             {"XDG_DATA_HOME", (home / ".local/share").string()},
             {"XDG_CONFIG_HOME", (home / ".config").string()},
             {"XDG_CACHE_HOME", (home / ".cache").string()},
             {"XDG_DESKTOP_DIR", (home / "Desktop").string()},
             {"XDG_RUNTIME_DIR", (m_dir / "runtime").string()},
             {"LD_PRELOAD", m_programs.Shim.string()},
             {"ORV_BENCH_FRAME_LOG", (m_dir / "frame").string()}};
    for (const char* k : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DESKTOP_DIR", "XDG_RUNTIME_DIR"})
      fs::create_directories(m_env[k]);
    fs::permissions(m_env["XDG_RUNTIME_DIR"], fs::perms::owner_all);
    for (const fs::path& p : {m_programs.Launcher, m_programs.Minimal, m_programs.Embers, m_programs.Shim, m_programs.Picture})
      Require(fs::exists(p), "missing " + p.string() + " (build the bench targets first)");
  }

  const Programs& Paths() const { return m_programs; }
  fs::path Dir() const { return m_dir.Path(); }

  // The variables of a home of its own under `name`, made empty now: no cache of any kind.
  Env FreshHome(const std::string& name) {
    const fs::path home = m_dir / name;
    fs::remove_all(home);
    Env env{{"HOME", home.string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()},
            {"XDG_DESKTOP_DIR", (home / "Desktop").string()},
            {"XDG_RUNTIME_DIR", (home / "runtime").string()}};
    for (const char* k : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DESKTOP_DIR", "XDG_RUNTIME_DIR"})
      fs::create_directories(env[k]);
    fs::permissions(env["XDG_RUNTIME_DIR"], fs::perms::owner_all);
    return env;
  }

  // An install that is up to date with the development channel (served by tools/devserver on the
  // launcher's built-in ports for as long as the session lasts), in a home of its own (ReadyHome()),
  // so that the other launchers find no install: the launcher that runs from it opens at Ready.
  // Returns that launcher.
  fs::path ReadyInstall() {
    if (m_server == 0) {
      const fs::path ready = m_dir / "server-ready";
      m_server = Spawn({m_programs.DevServer.string(), "--client", m_programs.DemoClient.string(), "--ready", ready.string()},
                       m_env, m_dir / "server.out", m_dir / "server.err");
      const std::int64_t deadline = NowNs() + 30'000'000'000;
      while (!fs::exists(ready)) {
        int code = 0;
        if (Exited(m_server, &code)) throw std::runtime_error("the channel server exited with " + std::to_string(code));
        Require(NowNs() < deadline, "the channel server did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    const fs::path root = m_dir / "ready-home/Orvandel";
    const fs::path exe = root / "OrvandelLauncher";
    if (!fs::exists(exe)) {
      m_readyHome = FreshHome("ready-home");
      Env env = m_env;
      for (const auto& [k, v] : m_readyHome) env[k] = v;
      fs::create_directories(root / ".orv");
      fs::create_directories(root / "Game");
      fs::copy_file(m_programs.Launcher, exe);
      // The first start installs the game; once its client is there, the install is up to date.
      const pid_t pid = Spawn({exe.string()}, env, m_dir / "out", m_dir / "err");
      bool installed = false;
      const std::int64_t deadline = NowNs() + 120'000'000'000;
      int code = 0;
      bool exited = false;
      while (!(installed = fs::exists(root / "Game/KeltoClient.x86_64")) && !(exited = Exited(pid, &code)) &&
             NowNs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!exited) {
        ::kill(pid, SIGTERM);
        WaitExit(pid);
      }
      Require(installed, "the launcher did not install the game; see " + (m_dir / "err").string());
    }
    return exe;
  }
  const Env& ReadyHome() const { return m_readyHome; }

  ~Session() {
    if (m_server != 0) {
      ::kill(m_server, SIGTERM);
      WaitExit(m_server);
    }
  }

  // Runs a measuring window to its end and returns its line of values.
  Values Measure(const std::vector<std::string>& argv, const Env& extra = {}) {
    const fs::path out = m_dir / "out", err = m_dir / "err";
    Env env = m_env;
    for (const auto& [k, v] : extra) env[k] = v;
    const int code = WaitExit(Spawn(argv, env, out, err));
    Require(code == 0, argv[0] + " exited with " + std::to_string(code) + "; see " + err.string());
    Values values = Parse(ReadText(out));
    Require(values.count("cpu_s") == 1, argv[0] + " printed no measurements");
    return values;
  }

  // Runs `measure` on the started child `pid` and then ends the child: asked to stop when the
  // measurement succeeded, killed when it threw.
  template <class F>
  static auto WhileRunning(pid_t pid, F&& measure) {
    try {
      auto result = measure();
      ::kill(pid, SIGTERM);
      WaitExit(pid);
      return result;
    } catch (...) {
      ::kill(pid, SIGKILL);
      WaitExit(pid);
      throw;
    }
  }

  struct Opened {
    FirstFrame First;
    std::int64_t Rss = 0;
  };

  // Starts `argv`, waits for its first frame and `idleSeconds` more, reads its memory and ends it.
  Opened OpenIdle(const std::vector<std::string>& argv, double idleSeconds, const Env& extra = {}) {
    const fs::path err = m_dir / "err";
    fs::remove(m_dir / "frame");
    Env env = m_env;
    for (const auto& [k, v] : extra) env[k] = v;
    const std::int64_t start = NowNs();
    const pid_t pid = Spawn(argv, env, m_dir / "out", err);
    return WhileRunning(pid, [&] {
      Opened opened;
      opened.First = WaitFirstFrame(pid, m_dir / "frame", start, err);
      std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
      int code = 0;
      Require(!Exited(pid, &code), argv[0] + " ended while idle; see " + err.string());
      opened.Rss = StatusBytes(pid, "VmRSS");
      return opened;
    });
  }

  // Starts `argv`, waits for its first frame and `settleSeconds` more, then takes the process's CPU
  // time (every thread) and its buffer swaps over `seconds` and ends it: "cores" and "fps".
  Values Watch(const std::vector<std::string>& argv, double settleSeconds, double seconds, const Env& extra = {}) {
    const fs::path err = m_dir / "err", counter = m_dir / "swaps";
    fs::remove(m_dir / "frame");
    fs::remove(counter);
    Env env = m_env;
    for (const auto& [k, v] : extra) env[k] = v;
    env["ORV_BENCH_SWAP_COUNT"] = counter.string();
    const pid_t pid = Spawn(argv, env, m_dir / "out", err);
    return WhileRunning(pid, [&] {
      Values values;
      const FirstFrame first = WaitFirstFrame(pid, m_dir / "frame", NowNs(), err);
      values["window_width"] = first.Width;
      values["window_height"] = first.Height;
      std::this_thread::sleep_for(std::chrono::duration<double>(settleSeconds));
      const double cpu0 = CpuSeconds(pid), swaps0 = Swaps(counter);
      const std::int64_t wall0 = NowNs();
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      const double cpu1 = CpuSeconds(pid), swaps1 = Swaps(counter);
      const double wall = Seconds(NowNs() - wall0);
      int code = 0;
      Require(!Exited(pid, &code), argv[0] + " ended while measured; see " + err.string());
      values["cores"] = (cpu1 - cpu0) / wall;
      values["fps"] = (swaps1 - swaps0) / wall;
      return values;
    });
  }

  // Runs `argv` to its end (exit code 0) and returns its wall time and first frame.
  std::pair<double, FirstFrame> RunToEnd(const std::vector<std::string>& argv, const fs::path& picture) {
    const fs::path err = m_dir / "err";
    fs::remove(m_dir / "frame");
    fs::remove(picture);
    const std::int64_t start = NowNs();
    const int code = WaitExit(Spawn(argv, m_env, m_dir / "out", err));
    const double wall = Seconds(NowNs() - start);
    Require(code == 0, argv[0] + " exited with " + std::to_string(code) + "; see " + err.string());
    Require(fs::exists(picture) && fs::file_size(picture) > 0, argv[0] + " wrote no picture");
    return {wall, ReadFirstFrame(m_dir / "frame", start)};
  }

 private:
  orv::tests::TempDir m_dir;
  Programs m_programs;
  Env m_env;
  Env m_readyHome;
  pid_t m_server = 0;
};

std::string Med(const std::vector<double>& values, int decimals, const std::string& unit = "") {
  const Spread s = SpreadOf(values);
  return Fixed(s.Median, decimals) + unit + " (" + Fixed(s.Min, decimals) + "-" + Fixed(s.Max, decimals) + ")";
}

std::vector<double> Ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> r;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) r.push_back(a[i] / b[i]);
  return r;
}

// "load 3.1 -> 4.2": the 1-minute load average at a section's start and end.
std::string LoadSpan(const std::string& start) { return "load " + start + " -> " + Load(); }

std::string Verdict(double ratio, double goal) {
  return (ratio <= goal ? "met" : "MISSED") + std::string(" (goal: at most ") + Fixed(goal, 1) + "x)";
}

void Embers(Session& session) {
  const int rounds = Rounds(3);
  const std::int64_t seconds = EnvInt("ORV_BENCH_WINDOW_SECONDS", 20);
  const std::string load0 = Load();
  const Programs& p = session.Paths();
  using Args = std::vector<std::string>;
  auto timed = [](Args args, std::int64_t s) {
    args.insert(args.end(), {"--seconds", std::to_string(s)});
    return args;
  };
  const Args embers{p.Embers.string()};
  const Args animated{p.Minimal.string(), "spin"};
  const fs::path ready = session.ReadyInstall();
  std::map<std::string, std::map<std::string, std::vector<double>>> r;  // program -> value -> rounds
  auto keep = [&r](const std::string& name, const Values& v) {
    if (v.count("width") == 1) Require(v.at("width") == 1536 && v.at("height") == 1024, "the window is not 1536 x 1024");
    for (const auto& [k, x] : v) r[name][k].push_back(x);
    if (v.count("cpu_s") == 1) {
      r[name]["cores"].push_back(v.at("cpu_s") / v.at("wall_s"));
      r[name]["fps"].push_back(v.at("frames") / v.at("wall_s"));
    }
  };
  std::cout << "Ember layer and window CPU, " << seconds << " s per program and round, " << rounds << " rounds\n";
  std::string launcherSize;
  for (int i = -1; i < rounds; ++i) {
    const std::int64_t s = i < 0 ? 2 : seconds;  // a short warm-up round
    const bool warm = i >= 0;
    // Paced (a display's vertical blank at 60 Hz) and as Xvfb is (no pacing), each program alike.
    for (const std::string pacing : {"", "Free"}) {
      const Env env = pacing.empty() ? Env{{"ORV_BENCH_SWAP_HZ", "60"}} : Env{};
      auto run = [&](const std::string& name, const Args& args) {
        const Values v = session.Measure(timed(args, s), env);
        if (warm) keep(name + pacing, v);
      };
      run("embers", embers);
      run("animated", animated);
      // The whole launcher idle at its install prompt and at Ready, against the animated square in a
      // window of its size.
      const Values install = session.Watch({p.Launcher.string()}, 3, static_cast<double>(s), env);
      Env readyEnv = env;
      for (const auto& [k, v] : session.ReadyHome()) readyEnv[k] = v;
      const Values atReady = session.Watch({ready.string()}, 3, static_cast<double>(s), readyEnv);
      launcherSize = std::to_string(static_cast<int>(install.at("window_width"))) + "x" +
                     std::to_string(static_cast<int>(install.at("window_height")));
      const Values square = session.Watch({p.Minimal.string(), "spin", "--size", launcherSize, "--seconds", "600"}, 3,
                                          static_cast<double>(s), env);
      if (!warm) continue;
      keep("install" + pacing, install);
      keep("ready" + pacing, atReady);
      keep("square" + pacing, square);
    }
  }
  for (const std::string pacing : {"", "Free"})
    r["embers" + pacing]["steps_per_s"] = Ratios(r["embers" + pacing]["steps"], r["embers" + pacing]["wall_s"]);
  auto cores = [&r](const std::string& n) { return r[n]["cores"]; };
  auto perFrameCpu = [&r](const std::string& n) { return Ratios(r[n]["cores"], r[n]["fps"]); };
  auto line = [&](const std::string& label, const std::string& n) {
    return Row(label, Med(r[n]["cores"], 2, " cores"), Med(r[n]["fps"], 0, " frames/s"));
  };
  auto versus = [&](const std::string& label, const std::string& a, const std::string& b, double goal) {
    const std::vector<double> ratio = Ratios(cores(a), cores(b));
    return Row(label, Med(ratio, 2, "x"),
               Verdict(SpreadOf(ratio).Median, goal) + ", per frame " + Med(Ratios(perFrameCpu(a), perFrameCpu(b)), 2, "x"));
  };
  for (const std::string pacing : {"", "Free"}) {
    std::cout << (pacing.empty() ? "  swaps paced at 60 Hz (a display's vertical blank):\n" : "  swaps unpaced (Xvfb as it is):\n")
              << line("embers (90), 1536x1024", "embers" + pacing)
              << line("square, QML animation", "animated" + pacing)
              << versus("  embers / square", "embers" + pacing, "animated" + pacing, 1.0)
              << Row("  ember steps", Med(r["embers" + pacing]["steps_per_s"], 1, " /s"), "goal: about 30")
              << line("launcher, install prompt, " + launcherSize, "install" + pacing)
              << line("launcher, Ready, " + launcherSize, "ready" + pacing)
              << line("square, QML animation, " + launcherSize, "square" + pacing)
              << versus("  install prompt / square", "install" + pacing, "square" + pacing, 2.0)
              << versus("  Ready / square", "ready" + pacing, "square" + pacing, 2.0);
  }
  std::cout << "  the layer's own work (paced runs):\n"
            << Row("simulation step", Med(r["embers"]["step_med"], 3, " ms"), "p95 " + Med(r["embers"]["step_p95"], 3, " ms"))
            << Row("updating the layer's node", Med(r["embers"]["paint_med"], 3, " ms"), "p95 " + Med(r["embers"]["paint_p95"], 3, " ms"))
            << Row("render thread per frame: embers", Med(r["embers"]["frame_work_med"], 3, " ms"),
                   "p95 " + Med(r["embers"]["frame_work_p95"], 3, " ms"))
            << Row("render thread per frame: square", Med(r["animated"]["frame_work_med"], 3, " ms"),
                   "p95 " + Med(r["animated"]["frame_work_p95"], 3, " ms"))
            << "  " << LoadSpan(load0) << "\n";
}

void Startup(Session& session) {
  const int rounds = Rounds(5);
  const double idle = static_cast<double>(EnvInt("ORV_BENCH_IDLE_SECONDS", 5));
  const Programs& p = session.Paths();
  const fs::path preview = session.Dir() / "preview.png";
  const std::string load0 = Load();
  std::vector<double> lFirst, mFirst, lCold, mCold, lRss, mRss, lPreview, mPreview, lWork, mWork;
  std::cout << "Start-up, " << rounds << " rounds\n";
  // A player's first start: a new home, so neither Qt's nor Mesa's shader cache holds anything yet.
  auto cold = [&session](const std::vector<std::string>& argv) {
    Env env = session.FreshHome("cold");
    env["MESA_SHADER_CACHE_DIR"] = env["XDG_CACHE_HOME"] + "/mesa_shader_cache";
    return session.OpenIdle(argv, 0.5, env).First.Seconds * 1000;
  };
  std::string size;
  for (int i = -1; i < rounds; ++i) {
    const auto launcher = session.OpenIdle({p.Launcher.string()}, idle);
    size = std::to_string(launcher.First.Width) + "x" + std::to_string(launcher.First.Height);
    const auto minimal = session.OpenIdle({p.Minimal.string(), "image", p.Picture.string(), "--size", size}, idle);
    Require(minimal.First.Width == launcher.First.Width && minimal.First.Height == launcher.First.Height,
            "the minimal window's size differs from the launcher's");
    const auto lp = session.RunToEnd({p.Launcher.string(), "--render-preview", preview.string()}, preview);
    const auto mp = session.RunToEnd({p.Minimal.string(), "image", p.Picture.string(), "--size", size, "--grab",
                                      preview.string(), "--settle-ms", std::to_string(kPreviewSettleMs)},
                                     preview);
    const double lc = cold({p.Launcher.string()});
    const double mc = cold({p.Minimal.string(), "image", p.Picture.string(), "--size", size});
    if (i < 0) continue;  // warm-up
    lCold.push_back(lc);
    mCold.push_back(mc);
    lFirst.push_back(launcher.First.Seconds * 1000);
    mFirst.push_back(minimal.First.Seconds * 1000);
    lRss.push_back(static_cast<double>(launcher.Rss) / 1048576.0);
    mRss.push_back(static_cast<double>(minimal.Rss) / 1048576.0);
    lPreview.push_back(lp.first);
    mPreview.push_back(mp.first);
    lWork.push_back(lp.first - kPreviewSettleMs / 1000.0);
    mWork.push_back(mp.first - kPreviewSettleMs / 1000.0);
  }
  const std::vector<double> first = Ratios(lFirst, mFirst), pre = Ratios(lPreview, mPreview), work = Ratios(lWork, mWork);
  const std::vector<double> firstCold = Ratios(lCold, mCold);
  std::cout << Row("window", size + " (the launcher's, both)")
            << Row("first frame, warm: launcher", Med(lFirst, 0, " ms"))
            << Row("first frame, warm: one picture", Med(mFirst, 0, " ms"))
            << Row("  launcher / picture", Med(first, 2, "x"), Verdict(SpreadOf(first).Median, 1.5))
            << Row("first frame, cold: launcher", Med(lCold, 0, " ms"))
            << Row("first frame, cold: one picture", Med(mCold, 0, " ms"))
            << Row("  launcher / picture", Med(firstCold, 2, "x"), Verdict(SpreadOf(firstCold).Median, 3.0))
            << Row("preview: launcher", Med(lPreview, 3, " s"))
            << Row("preview: one picture", Med(mPreview, 3, " s"))
            << Row("  launcher / picture", Med(pre, 2, "x"), Verdict(SpreadOf(pre).Median, 1.5))
            << Row("  without the 1.5 s settle", Med(work, 2, "x"), Med(lWork, 3, " s") + " / " + Med(mWork, 3, " s"))
            << Row("idle resident: launcher", Med(lRss, 1, " MiB"))
            << Row("idle resident: one picture", Med(mRss, 1, " MiB"))
            << Row("  launcher / picture", Med(Ratios(lRss, mRss), 2, "x"))
            << "  " << LoadSpan(load0) << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  return Main([&] {
    const char* display = std::getenv("DISPLAY");
    Require(display != nullptr && *display != '\0', "no DISPLAY: run it under xvfb-run (scripts/bench window)");
    std::vector<std::string> topics(argv + 1, argv + argc);
    if (topics.empty()) topics = {"embers", "startup"};
    Session session{Programs{}};
    for (const auto& t : topics) {
      if (t == "embers") Embers(session);
      else if (t == "startup") Startup(session);
      else throw std::runtime_error("unknown topic " + t + " (embers, startup)");
      std::cout << "\n";
    }
  });
}
