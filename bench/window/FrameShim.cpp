// Preloaded into a windowed program (LD_PRELOAD) to learn when it shows its frames without touching
// the program: the first buffer swap of any GL surface writes "<monotonic ns> <width> <height>" to the
// file named by ORV_BENCH_FRAME_LOG (written beside it and renamed, so a reader never sees half a
// line), and every swap adds one to the 64-bit count kept in the file named by ORV_BENCH_SWAP_COUNT
// (mapped shared, so another process reads it at any time). Every swap is passed on; with
// ORV_BENCH_SWAP_HZ set, the swap then returns only at the next multiple of 1/Hz of the monotonic clock,
// as a swap that waits for the display's vertical blank does (Xvfb's swaps never wait).
#include <GL/glx.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

std::atomic<bool> g_recorded{false};

void RecordFirstFrame(unsigned width, unsigned height) {
  if (g_recorded.exchange(true)) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const char* log = std::getenv("ORV_BENCH_FRAME_LOG");
  if (log == nullptr || *log == '\0') return;
  char line[96];
  const int n = std::snprintf(line, sizeof line, "%lld %u %u\n",
                              static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec, width, height);
  const std::string part = std::string(log) + ".part";
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const bool written = n > 0 && ::write(fd, line, static_cast<size_t>(n)) == n;
  ::close(fd);
  if (written) ::rename(part.c_str(), log);
}

// The shared counter, mapped on the first swap; none when the variable is unset or the file fails.
std::atomic<std::int64_t>* Counter() {
  static std::atomic<std::int64_t>* counter = [] () -> std::atomic<std::int64_t>* {
    const char* path = std::getenv("ORV_BENCH_SWAP_COUNT");
    if (path == nullptr || *path == '\0') return nullptr;
    const int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    void* map = ::ftruncate(fd, sizeof(std::int64_t)) == 0
                    ? ::mmap(nullptr, sizeof(std::int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                    : MAP_FAILED;
    ::close(fd);
    return map == MAP_FAILED ? nullptr : static_cast<std::atomic<std::int64_t>*>(map);
  }();
  return counter;
}

// Sleeps to the next multiple of the period ORV_BENCH_SWAP_HZ gives; nothing when it is unset.
void WaitForBlank() {
  static const std::int64_t period = [] () -> std::int64_t {
    const char* hz = std::getenv("ORV_BENCH_SWAP_HZ");
    const long value = hz == nullptr ? 0 : std::strtol(hz, nullptr, 10);
    return value > 0 ? 1'000'000'000 / value : 0;
  }();
  if (period == 0) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::int64_t ns = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  const std::int64_t blank = (ns / period + 1) * period;
  const timespec until{static_cast<time_t>(blank / 1'000'000'000), static_cast<long>(blank % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

using SwapFn = void (*)(Display*, GLXDrawable);

}  // namespace

extern "C" __attribute__((visibility("default"))) void glXSwapBuffers(Display* display, GLXDrawable drawable) {
  static const auto next = reinterpret_cast<SwapFn>(dlsym(RTLD_NEXT, "glXSwapBuffers"));
  if (auto* counter = Counter()) counter->fetch_add(1, std::memory_order_relaxed);
  if (g_recorded.load(std::memory_order_relaxed)) {
    if (next != nullptr) next(display, drawable);
    WaitForBlank();
    return;
  }
  unsigned width = 0, height = 0;
  glXQueryDrawable(display, drawable, GLX_WIDTH, &width);
  glXQueryDrawable(display, drawable, GLX_HEIGHT, &height);
  if (next != nullptr) next(display, drawable);
  WaitForBlank();
  RecordFirstFrame(width, height);  // once the swap has been handed to the display
}
