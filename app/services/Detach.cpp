/*
 * Runs a task inside a second coroutine that catches what escapes and logs it, without the wrapper
 * QtConcurrent puts around exceptions.
 */
#include "app/services/Detach.h"

#include <QException>

#include "core/Log.h"

namespace orv::launcher::services {

namespace {
// Taken by value, so the task lives in this coroutine's frame while it is awaited.
QCoro::Task<> Observe(QCoro::Task<> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    std::exception_ptr error = std::current_exception();
    try {
      RethrowUnwrapped(error);
    } catch (...) {
      core::Log::Error("unobserved task", std::current_exception());
    }
  }
}
}  // namespace

void Detach(QCoro::Task<> task) { Observe(std::move(task)); }

void RethrowUnwrapped(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const QUnhandledException& wrapped) {
    // A wrapper that carries no exception is rethrown as it is.
    if (wrapped.exception()) std::rethrow_exception(wrapped.exception());
    throw;
  }
}

}  // namespace orv::launcher::services
