#pragma once
// What a benchmark window measures about itself once it has settled: the process's CPU time (every
// thread, the GL rasteriser's included) over a fixed wall-clock span, the frames swapped in it, and the
// render thread's synchronise-and-render time of each frame. At the end it prints one line of
// "name=value" pairs on standard output (its own, then those of `extra`) and quits the application.
#include <QObject>
#include <QSize>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace orv::bench {

// Collects durations from any thread; the summaries are taken once the measurement has ended.
class Durations {
 public:
  void Add(std::int64_t ns);
  // "<name>_med=<ms> <name>_p95=<ms> <name>_n=<count>" in milliseconds with three decimals.
  std::string Summary(const std::string& name) const;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::int64_t> m_ns;
};

class FrameMeter : public QObject {
 public:
  // Starts measuring `warmupSeconds` after construction, for `seconds`.
  FrameMeter(QQuickWindow* window, double warmupSeconds, double seconds,
             std::function<std::string()> extra = {});

  // True while the span runs (readable from any thread).
  bool Measuring() const { return m_measuring.load(std::memory_order_relaxed); }

 private:
  void Begin();
  void End();

  QQuickWindow* m_window;
  double m_seconds;
  std::function<std::string()> m_extra;
  std::atomic<bool> m_measuring{false};
  std::atomic<std::int64_t> m_frames{0};
  std::int64_t m_frameStart = 0;  // render thread only
  Durations m_frameWork;
  std::int64_t m_cpu0 = 0;
  std::int64_t m_wall0 = 0;
};

// Selects the OpenGL scene graph, as the launcher does; call before the application object exists.
void UseOpenGl();

// A window of `size` whose content is the QML item `qml` (filling it), shown at the screen's top left.
// Fails (prints and exits with 1) when the QML does not load.
QQuickWindow* ShowScene(QQmlEngine& engine, const QByteArray& qml, QSize size);

// "1106x737" as a size; an empty size when it is not one.
QSize ParseSize(const QString& text);

// The argument after `name` in `args`, or `fallback` when there is none.
QString Option(const QStringList& args, const QString& name, const QString& fallback = {});

// CLOCK_MONOTONIC and the process's CPU time (all threads), in nanoseconds.
std::int64_t MonotonicNs();
std::int64_t ProcessCpuNs();

}  // namespace orv::bench
