#pragma once
// Carries work from other threads to the main view model on the user-interface thread, and runs
// blocking core work on the thread pool from a coroutine of the main view model and resumes on
// the thread that awaited it, with the core's own exception kinds (not Qt's wrapper) on failure.
#include <QFuture>
#include <QMetaObject>
#include <QtConcurrent>
#include <mutex>
#include <type_traits>

#include <QCoroFuture>
#include <QCoroTask>

#include "app/services/Detach.h"
#include "app/viewmodels/MainViewModel.h"

namespace orv::launcher::viewmodels {

// Carries work from other threads to the view model on the user-interface thread. The view model
// cuts the link when it goes, so nothing is posted to it afterwards; what was posted before is
// dropped by Qt together with the object.
struct MainViewModel::Relay {
  std::mutex Mutex;
  MainViewModel* Target = nullptr;

  template <typename F>
  void Post(F action) {
    std::lock_guard lock(Mutex);
    if (Target == nullptr) return;
    MainViewModel* vm = Target;
    QMetaObject::invokeMethod(vm, [vm, action = std::move(action)] { action(*vm); }, Qt::QueuedConnection);
  }
};

template <typename Result>
QCoro::Task<Result> AwaitUnwrapped(QFuture<Result> future) {
  try {
    if constexpr (std::is_void_v<Result>) {
      co_await future;
    } else {
      co_return co_await future;
    }
  } catch (...) {
    services::RethrowUnwrapped(std::current_exception());
  }
}

// The work is handed to the pool before this returns.
//
// g++ 12 destroys a temporary of a co_await expression twice (a by-value argument of the awaited call,
// a lambda passed to it): a shared pointer in it loses one reference too many. Callers therefore make
// the task in a statement of its own and await it by name:
//   auto checking = OnPool([engine, pointer] { ... });
//   const CheckResult check = co_await std::move(checking);
template <typename F>
auto OnPool(F&& work) -> QCoro::Task<std::invoke_result_t<std::decay_t<F>&>> {
  return AwaitUnwrapped(QtConcurrent::run(std::forward<F>(work)));
}

}  // namespace orv::launcher::viewmodels
