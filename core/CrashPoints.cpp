/*
 * Holds one process-wide hook in an atomic pointer, loaded once per point so the pointer tested is
 * the one called.
 */
#include "core/CrashPoints.h"

#include <atomic>

namespace orv::launcher::core::CrashPoints {

namespace {
std::atomic<Hook> g_hook{nullptr};
}

void Reached(std::string_view point) {
  if (Hook hook = g_hook.load(std::memory_order_relaxed)) hook(point);
}

void SetHook(Hook hook) { g_hook.store(hook); }

}  // namespace orv::launcher::core::CrashPoints
