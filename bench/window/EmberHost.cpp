// The launcher's ember layer (the real item, from the application library) alone in a window on the
// ember bench's background, at 90 embers:
//
//   bench_window_embers [--size WxH] [--warmup <s>] [--seconds <s>]
//
// Prints the window's measurements (FrameMeter) and, for the layer, the simulation step (600 steps of
// a simulation of its own, timed one by one before the window runs) and the update of the layer's
// scene-graph node (the 90 sprites) on the render thread.
#include <QGuiApplication>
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

// The layer, with the update of its node timed.
class TimedEmberLayer : public EmberLayer {
 public:
  TimedEmberLayer(const FrameMeter* const* meter, Durations* paints) : m_meter(meter), m_paints(paints) {}

  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override {
    const std::int64_t start = MonotonicNs();
    QSGNode* node = EmberLayer::updatePaintNode(old, data);
    if (*m_meter != nullptr && (*m_meter)->Measuring()) m_paints->Add(MonotonicNs() - start);
    return node;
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

  // The simulation's step on its own (the layer steps inside Qt's animation tick): 600 steps of 1/30 s.
  EmberSimulation timed;
  for (int i = 0; i < 600; ++i) {
    const std::int64_t start = MonotonicNs();
    timed.Step(EmberSimulation::kFirstStep);
    steps.Add(MonotonicNs() - start);
  }
  layer->setParentItem(window->contentItem()->childItems().value(0));

  qint64 stepsBefore = 0;
  meter = new FrameMeter(window, Option(args, "--warmup", "3").toDouble(), Option(args, "--seconds", "20").toDouble(),
                         [&] {
                           return "steps=" + std::to_string(layer->Steps() - stepsBefore) +
                                  " embers=" + std::to_string(EmberSimulation::kCount) + " " +
                                  steps.Summary("step") + " " + paints.Summary("paint");
                         });
  // The count of steps is taken over the same span as the rest.
  QObject::connect(layer, &EmberLayer::stepped, &app, [&] {
    if (!meter->Measuring()) stepsBefore = layer->Steps();
  });
  return app.exec();
}
