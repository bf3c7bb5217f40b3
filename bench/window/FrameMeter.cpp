/*
 * Opens a QML scene in a fixed-size window and measures it over a set span. The FrameMeter
 * constructor hooks the render thread's signals and arms a timer; Begin then takes the starting
 * clocks and sets m_measuring, and End clears it, prints the result and quits. The timers need a
 * running event loop. Outside the span the handlers record no frame times or counts, and
 * m_frameWork carries the times from the render thread to End under its lock.
 */
#include "bench/window/FrameMeter.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace orv::bench {

namespace {

std::int64_t ClockNs(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::string Ms(std::int64_t ns) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", static_cast<double>(ns) / 1e6);
  return text;
}

}  // namespace

void UseOpenGl() { QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL); }

QQuickWindow* ShowScene(QQmlEngine& engine, const QByteArray& qml, QSize size) {
  QQmlComponent component(&engine);
  component.setData(qml, QUrl());
  auto* item = qobject_cast<QQuickItem*>(component.create());
  if (item == nullptr) {
    std::fprintf(stderr, "scene: %s\n", component.errorString().toLocal8Bit().constData());
    std::exit(1);
  }
  auto* window = new QQuickWindow();
  window->setTitle(QStringLiteral("bench"));
  // Equal minimum and maximum ask the window manager to leave the size alone, so the pixel count
  // stays comparable through a run.
  window->setMinimumSize(size);
  window->setMaximumSize(size);
  window->resize(size);
  window->setPosition(0, 0);
  // The QObject parent makes the window own the item, while the visual parent is what puts it on
  // screen; both are needed.
  item->setParent(window);
  item->setParentItem(window->contentItem());
  item->setSize(QSizeF(size));
  window->show();
  return window;
}

// Zero, a missing part or a third part, as in 10x20x30, gives QSize(), for which isEmpty is true.
QSize ParseSize(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('x'));
  bool okW = false, okH = false;
  const int w = parts.size() == 2 ? parts[0].toInt(&okW) : 0;
  const int h = parts.size() == 2 ? parts[1].toInt(&okH) : 0;
  return okW && okH && w > 0 && h > 0 ? QSize(w, h) : QSize();
}

QString Option(const QStringList& args, const QString& name, const QString& fallback) {
  // The first occurrence wins, and a name that is the last argument has no value, so the fallback
  // is used.
  const qsizetype i = args.indexOf(name);
  return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

std::int64_t MonotonicNs() { return ClockNs(CLOCK_MONOTONIC); }
std::int64_t ProcessCpuNs() { return ClockNs(CLOCK_PROCESS_CPUTIME_ID); }

void Durations::Add(std::int64_t ns) {
  std::lock_guard lock(m_mutex);
  m_ns.push_back(ns);
}

std::string Durations::Summary(const std::string& name) const {
  std::vector<std::int64_t> ns;
  {
    std::lock_guard lock(m_mutex);
    ns = m_ns;
  }
  std::sort(ns.begin(), ns.end());
  // Takes the sample at a rounded-down rank, without interpolation: of 20 sorted values the median
  // is index 9 and the 95th percentile index 18. No samples give 0.
  const auto at = [&ns](double q) { return ns.empty() ? 0 : ns[static_cast<size_t>(q * static_cast<double>(ns.size() - 1))]; };
  return name + "_med=" + Ms(at(0.5)) + " " + name + "_p95=" + Ms(at(0.95)) + " " + name +
         "_n=" + std::to_string(ns.size());
}

FrameMeter::FrameMeter(QQuickWindow* window, double warmupSeconds, double seconds, std::function<std::string()> extra)
    : QObject(window), m_window(window), m_seconds(seconds), m_extra(std::move(extra)) {
  // The render thread's signals, handled where they are emitted.
  connect(window, &QQuickWindow::beforeSynchronizing, this, [this] { m_frameStart = MonotonicNs(); },
          Qt::DirectConnection);
  connect(window, &QQuickWindow::afterRendering, this, [this] {
    if (Measuring() && m_frameStart != 0) m_frameWork.Add(MonotonicNs() - m_frameStart);
  }, Qt::DirectConnection);
  connect(window, &QQuickWindow::frameSwapped, this, [this] {
    if (Measuring()) m_frames.fetch_add(1, std::memory_order_relaxed);
  }, Qt::DirectConnection);
  QTimer::singleShot(static_cast<int>(warmupSeconds * 1000), this, &FrameMeter::Begin);
}

void FrameMeter::Begin() {
  m_cpu0 = ProcessCpuNs();
  m_wall0 = MonotonicNs();
  m_measuring = true;
  QTimer::singleShot(static_cast<int>(m_seconds * 1000), Qt::PreciseTimer, this, &FrameMeter::End);
}

void FrameMeter::End() {
  // Cleared first so that the render thread's handlers stop adding. The clocks are read before the
  // text is built, which keeps the cost of the report out of cpu_s.
  m_measuring = false;
  const double cpu = static_cast<double>(ProcessCpuNs() - m_cpu0) / 1e9;
  const double wall = static_cast<double>(MonotonicNs() - m_wall0) / 1e9;
  std::string line = "cpu_s=" + std::to_string(cpu) + " wall_s=" + std::to_string(wall) +
                     " frames=" + std::to_string(m_frames.load()) + " " + m_frameWork.Summary("frame_work") +
                     " width=" + std::to_string(m_window->width()) + " height=" + std::to_string(m_window->height());
  if (m_extra) line += " " + m_extra();
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  QCoreApplication::quit();
}

}  // namespace orv::bench
