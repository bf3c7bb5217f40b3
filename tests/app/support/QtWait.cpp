/*
 * Turns the Qt event loop by hand in short slices, against a steady clock that changes of the
 * system time cannot disturb.
 */
#include "tests/app/support/QtWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

namespace orv::launcher::tests {

bool ProcessEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // processEvents alone leaves deleteLater() objects alive when no event loop is running, so
    // their deletion is delivered here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(2);
  }
  return true;
}

void ProcessEventsFor(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

}  // namespace orv::launcher::tests
