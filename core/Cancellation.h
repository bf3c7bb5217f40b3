#pragma once
// Cooperative cancellation: a CancellationSource cancels, its CancellationTokens observe. A source can
// cancel itself after a time and can be linked to a parent token, so a time-out and the caller's own
// cancellation look the same to the work below; the caller tells them apart by asking its own token.
#include <chrono>
#include <functional>
#include <memory>

namespace orv::launcher::core {

namespace detail {
struct CancellationState;
}

// Keeps a callback registered on a token; destroying it unregisters (and waits for the callback if it
// is running on another thread at that moment).
class CancellationRegistration {
 public:
  CancellationRegistration() = default;
  CancellationRegistration(CancellationRegistration&& other) noexcept;
  CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
  CancellationRegistration(const CancellationRegistration&) = delete;
  CancellationRegistration& operator=(const CancellationRegistration&) = delete;
  ~CancellationRegistration();
  void Reset();

 private:
  friend class CancellationToken;
  CancellationRegistration(std::shared_ptr<detail::CancellationState> state, unsigned long long id);
  std::shared_ptr<detail::CancellationState> m_state;
  unsigned long long m_id = 0;
};

class CancellationToken {
 public:
  // A token that is never cancelled.
  CancellationToken() = default;

  bool IsCancellationRequested() const noexcept;
  bool CanBeCanceled() const noexcept { return m_state != nullptr; }
  // Throws OperationCanceledException when cancelled.
  void ThrowIfCancellationRequested() const;
  // Runs `callback` once when the token is cancelled (at once, on this thread, when it already is).
  // Callbacks run on the cancelling thread and must not throw.
  [[nodiscard]] CancellationRegistration Register(std::function<void()> callback) const;
  // Sleeps for `duration` or until cancellation, whichever comes first; true when cancelled.
  bool WaitFor(std::chrono::milliseconds duration) const;
  // Sleeps like WaitFor and throws OperationCanceledException when cancelled.
  void Sleep(std::chrono::milliseconds duration) const;

 private:
  friend class CancellationSource;
  explicit CancellationToken(std::shared_ptr<detail::CancellationState> state) : m_state(std::move(state)) {}
  std::shared_ptr<detail::CancellationState> m_state;
};

class CancellationSource {
 public:
  CancellationSource();
  // A source that is also cancelled when `parent` is.
  explicit CancellationSource(const CancellationToken& parent);
  CancellationSource(const CancellationSource&) = delete;
  CancellationSource& operator=(const CancellationSource&) = delete;
  ~CancellationSource();

  CancellationToken Token() const { return CancellationToken(m_state); }
  bool IsCancellationRequested() const noexcept;
  void Cancel();
  // Cancels once `delay` has passed; of several calls the earliest deadline wins.
  void CancelAfter(std::chrono::milliseconds delay);

 private:
  std::shared_ptr<detail::CancellationState> m_state;
  CancellationRegistration m_parentLink;
};

}  // namespace orv::launcher::core
