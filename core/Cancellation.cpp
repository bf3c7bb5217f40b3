/*
 * Carries a cancellation from a source to its tokens through one shared state that holds the flag,
 * the waiting sleepers and the registered callbacks. Cancelling sets the flag once, wakes the
 * sleepers and then runs the callbacks on the cancelling thread. A linked source is simply a
 * callback on its parent's state, and a deadline is an entry in a process-wide timer whose thread
 * makes the same cancel call. Both hold the state weakly, so neither keeps an abandoned source
 * alive.
 */
#include "core/Cancellation.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Errors.h"

namespace orv::launcher::core {

namespace detail {

struct CancellationState : std::enable_shared_from_this<CancellationState> {
  // Atomic so that tokens can poll it without the mutex; it is set under the mutex so that
  // Register and WaitFor cannot miss the change.
  std::atomic<bool> cancelled{false};
  std::mutex mutex;
  std::condition_variable cv;  // wakes WaitFor sleepers
  // Ordered by id, so callbacks run in the order they were registered.
  std::map<unsigned long long, std::function<void()>> callbacks;
  // Starts at 1 because 0 stands for no callback.
  unsigned long long nextId = 1;
  unsigned long long running = 0;  // id of the callback being run, 0 when none
  std::thread::id runningThread;
  std::condition_variable callbackDone;

  void Cancel() {
    std::unique_lock lock(mutex);
    // A second call returns at once, even if the first is still running callbacks.
    if (cancelled.exchange(true)) return;
    cv.notify_all();
    runningThread = std::this_thread::get_id();
    // Looks up the first entry anew on each pass, since other threads may unregister callbacks
    // while the lock is released.
    while (!callbacks.empty()) {
      auto it = callbacks.begin();
      running = it->first;
      auto callback = std::move(it->second);
      callbacks.erase(it);
      // The callback runs unlocked so that it can use this same state, for instance to drop its
      // own registration, without a deadlock.
      lock.unlock();
      try {
        callback();
      } catch (...) {
        // A callback must not throw; one that does cannot stop the others.
      }
      lock.lock();
      running = 0;
      callbackDone.notify_all();
    }
  }

  // A callback erased here has not started and never will. One that unregisters itself while
  // running must not wait, as it would wait for its own end.
  void Unregister(unsigned long long id) {
    std::unique_lock lock(mutex);
    if (callbacks.erase(id) > 0) return;
    // Being run right now by another thread: wait so that what it touches stays alive.
    if (running == id && runningThread != std::this_thread::get_id())
      callbackDone.wait(lock, [&] { return running != id; });
  }
};

}  // namespace detail

namespace {

// One thread serves every CancelAfter deadline of the process.
class DeadlineTimer {
 public:
  static DeadlineTimer& Instance() {
    static DeadlineTimer timer;
    return timer;
  }

  // Starts the thread with the first deadline. The notification makes Run look again, since the
  // new entry may be earlier than the one it sleeps for.
  void Schedule(const std::shared_ptr<detail::CancellationState>& state, std::chrono::steady_clock::time_point at) {
    std::lock_guard lock(m_mutex);
    m_deadlines.emplace(at, state);
    if (!m_thread.joinable()) m_thread = std::thread([this] { Run(); });
    m_cv.notify_one();
  }

  ~DeadlineTimer() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
      m_cv.notify_one();
    }
    // Joins after releasing the mutex, which Run needs in order to wake and see the stop flag.
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  void Run() {
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
      if (m_deadlines.empty()) {
        m_cv.wait(lock);
        continue;
      }
      auto first = m_deadlines.begin();
      if (std::chrono::steady_clock::now() < first->first) {
        // Can wake early for a new entry or for no reason, so the loop checks the clock again
        // before acting.
        m_cv.wait_until(lock, first->first);
        continue;
      }
      auto target = first->second.lock();
      m_deadlines.erase(first);
      if (!target) continue;
      // Released because a callback may call CancelAfter, which takes this mutex. Callbacks run on
      // this thread, so a slow one delays later deadlines.
      lock.unlock();
      target->Cancel();
      lock.lock();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_cv;
  std::multimap<std::chrono::steady_clock::time_point, std::weak_ptr<detail::CancellationState>> m_deadlines;
  std::thread m_thread;
  bool m_stop = false;
};

}  // namespace

CancellationRegistration::CancellationRegistration(std::shared_ptr<detail::CancellationState> state,
                                                   unsigned long long id)
    : m_state(std::move(state)), m_id(id) {}

CancellationRegistration::CancellationRegistration(CancellationRegistration&& other) noexcept
    : m_state(std::move(other.m_state)), m_id(other.m_id) {
  other.m_id = 0;
}

CancellationRegistration& CancellationRegistration::operator=(CancellationRegistration&& other) noexcept {
  if (this != &other) {
    // Gives up the old registration first, which may block until its callback has finished.
    Reset();
    m_state = std::move(other.m_state);
    m_id = other.m_id;
    other.m_id = 0;
  }
  return *this;
}

CancellationRegistration::~CancellationRegistration() { Reset(); }

void CancellationRegistration::Reset() {
  if (m_state && m_id != 0) m_state->Unregister(m_id);
  m_state.reset();
  m_id = 0;
}

bool CancellationToken::IsCancellationRequested() const noexcept {
  return m_state && m_state->cancelled.load(std::memory_order_acquire);
}

void CancellationToken::ThrowIfCancellationRequested() const {
  if (IsCancellationRequested()) throw OperationCanceledException();
}

CancellationRegistration CancellationToken::Register(std::function<void()> callback) const {
  if (!m_state) return {};
  {
    // The flag is tested and the callback added under the mutex Cancel holds while setting the
    // flag, so a callback is either queued in time or run below.
    std::lock_guard lock(m_state->mutex);
    if (!m_state->cancelled.load()) {
      auto id = m_state->nextId++;
      m_state->callbacks.emplace(id, std::move(callback));
      return CancellationRegistration(m_state, id);
    }
  }
  callback();
  return {};
}

bool CancellationToken::WaitFor(std::chrono::milliseconds duration) const {
  if (!m_state) {
    std::this_thread::sleep_for(duration);
    return false;
  }
  std::unique_lock lock(m_state->mutex);
  return m_state->cv.wait_for(lock, duration, [&] { return m_state->cancelled.load(); });
}

void CancellationToken::Sleep(std::chrono::milliseconds duration) const {
  if (WaitFor(duration)) throw OperationCanceledException();
}

CancellationSource::CancellationSource() : m_state(std::make_shared<detail::CancellationState>()) {}

CancellationSource::CancellationSource(const CancellationToken& parent) : CancellationSource() {
  // If the parent is already cancelled, Register runs this callback immediately and the new source
  // starts out cancelled.
  std::weak_ptr<detail::CancellationState> weak = m_state;
  m_parentLink = parent.Register([weak] {
    if (auto state = weak.lock()) state->Cancel();
  });
}

CancellationSource::~CancellationSource() { m_parentLink.Reset(); }

bool CancellationSource::IsCancellationRequested() const noexcept { return m_state->cancelled.load(); }

void CancellationSource::Cancel() { m_state->Cancel(); }

void CancellationSource::CancelAfter(std::chrono::milliseconds delay) {
  // Deadlines added earlier stay queued; those that come due after a cancellation find the flag
  // set and do nothing.
  if (m_state->cancelled.load()) return;
  DeadlineTimer::Instance().Schedule(m_state, std::chrono::steady_clock::now() + delay);
}

}  // namespace orv::launcher::core
