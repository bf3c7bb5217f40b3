#pragma once
// Starts a coroutine without awaiting it. What escapes it is written to the log as "unobserved task"
// and the application carries on; nothing reaches Qt's event loop.
#include <QCoroTask>

namespace orv::launcher::services {

void Detach(QCoro::Task<> task);

// Rethrows the exception a QtConcurrent future carried, unwrapped from QUnhandledException, so callers
// see the core's own exception kinds.
[[noreturn]] void RethrowUnwrapped(std::exception_ptr error);

}  // namespace orv::launcher::services
