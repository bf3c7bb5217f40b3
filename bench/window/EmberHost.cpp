// The launcher's ember layer (the real item, from the application library) alone in a window on the
// ember bench's background, at 90 embers:
//
//   bench_window_embers [--size WxH] [--warmup <s>] [--seconds <s>]
//
// Prints the window's measurements (FrameMeter) and, for the layer, the simulation step of each frame
// that stepped (from the window's afterAnimating to the layer's `stepped`, on the main thread) and the
// painting of the 1536 x 1024 item on the render thread.
#include <QGuiApplication>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickWindow>
#include <cstdio>

#include "app/views/EmberLayer.h"
#include "bench/window/FrameMeter.h"

namespace {

using orv::bench::Durations;
using orv::bench::FrameMeter;
using orv::bench::MonotonicNs;
using orv::bench::Option;
using orv::launcher::views::EmberLayer;
using orv::launcher::views::EmberSimulation;

// The layer, with its painting timed.
class TimedEmberLayer : public EmberLayer {
 public:
  TimedEmberLayer(const FrameMeter* const* meter, Durations* paints) : m_meter(meter), m_paints(paints) {}

  void paint(QPainter* painter) override {
    const std::int64_t start = MonotonicNs();
    EmberLayer::paint(painter);
    if (*m_meter != nullptr && (*m_meter)->Measuring()) m_paints->Add(MonotonicNs() - start);
  }

 private:
  const FrameMeter* const* m_meter;
  Durations* m_paints;
};

}  // namespace

int main(int argc, char** argv) {
  orv::bench::UseOpenGl();
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QSize size = orv::bench::ParseSize(Option(args, "--size", "1536x1024"));
  if (size.isEmpty()) {
    std::fprintf(stderr, "usage: bench_window_embers [--size WxH] [--warmup <s>] [--seconds <s>]\n");
    return 2;
  }
  QQmlEngine engine;
  QQuickWindow* window = orv::bench::ShowScene(engine, "import QtQuick\nRectangle { color: \"#140d08\" }\n", size);

  const FrameMeter* meter = nullptr;
  Durations paints;
  Durations steps;
  auto* layer = new TimedEmberLayer(&meter, &paints);
  layer->setSize(QSizeF(1536, 1024));

  // Connected before the layer joins the window, so this runs ahead of the layer's own frame handler.
  std::int64_t animated = 0;
  QObject::connect(window, &QQuickWindow::afterAnimating, &app, [&animated] { animated = MonotonicNs(); });
  QObject::connect(layer, &EmberLayer::stepped, &app, [&] {
    if (meter != nullptr && meter->Measuring() && animated != 0) steps.Add(MonotonicNs() - animated);
  });
  layer->setParentItem(window->contentItem()->childItems().value(0));

  qint64 stepsBefore = 0;
  meter = new FrameMeter(window, Option(args, "--warmup", "3").toDouble(), Option(args, "--seconds", "20").toDouble(),
                         [&] {
                           return "steps=" + std::to_string(layer->Steps() - stepsBefore) +
                                  " embers=" + std::to_string(EmberSimulation::kCount) + " " +
                                  steps.Summary("step") + " " + paints.Summary("paint");
                         });
  // The count of steps is taken over the same span as the rest.
  QObject::connect(window, &QQuickWindow::afterAnimating, &app, [&] {
    if (!meter->Measuring()) stepsBefore = layer->Steps();
  });
  return app.exec();
}
