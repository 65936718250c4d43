// Guarded<T>: a value behind one mutex that remembers when a holder left abnormally.
//
// std::mutex has no notion of poisoning, but the runtime's rule is that a lock whose holder ended
// abnormally is fatal to every later holder. Guarded models that rule:
//
//   * `lock()` returns a `Locked` handle that holds the mutex for its lifetime and gives access to
//     the value. When a handle is destroyed while an exception is propagating out of its section
//     (an exception thrown after the handle was taken and not caught before it is destroyed), the
//     state is marked poisoned for good.
//   * `lock()` on a poisoned state does not return: it ends the calling thread with the message
//     given at construction ("web state poisoned", "executor poisoned", "settings poisoned").
//
// "Ending a thread" (`end_thread`) means: the message and a line feed are written to standard
// error, then a `ThreadEnded` exception is thrown. Every thread body of this program runs inside
// `run_thread`, which catches `ThreadEnded` and returns, so only that thread stops and the rest of
// the program runs on. On the main thread the program entry catches `ThreadEnded` and ends the
// process with status 101. `ThreadEnded` is deliberately not derived from std::exception so that
// a generic `catch (const std::exception&)` cannot swallow it.
//
// Thread safety: Guarded itself may be shared between threads (typically via std::shared_ptr). A
// `Locked` handle belongs to the thread that took it and must not outlive the Guarded. The lock is
// not recursive: taking it twice on one thread deadlocks.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace corvane::shell {

// Thrown by `end_thread`; carries the message already written to standard error.
struct ThreadEnded {
    std::string message;
};

// Writes `message` and a line feed to standard error and throws ThreadEnded. Never returns.
[[noreturn]] void end_thread(std::string_view message);

// Runs `body` and returns normally when it ends its thread through `end_thread`. Any other
// exception propagates (and, escaping a std::thread, terminates the process as usual).
template <typename F>
void run_thread(F&& body) {
    try {
        std::forward<F>(body)();
    } catch (const ThreadEnded&) {
        // The message is already on standard error; this thread simply stops.
    }
}

template <typename T>
class Guarded {
  public:
    // `poisoned_message` is what a locker of a poisoned state reports when its thread ends.
    Guarded(T value, std::string poisoned_message)
        : value_(std::move(value)), message_(std::move(poisoned_message)) {}

    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    class Locked {
      public:
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;
        ~Locked() {
            if (std::uncaught_exceptions() > exceptions_at_entry_) {
                owner_->poisoned_.store(true, std::memory_order_relaxed);
            }
        }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

      private:
        friend class Guarded;
        // Takes the mutex, then refuses a poisoned state. Throwing from here releases the mutex
        // (lock_ is fully built) without running ~Locked, so refusing never poisons anew.
        explicit Locked(Guarded& owner)
            : owner_(&owner),
              lock_(owner.mutex_),
              exceptions_at_entry_(std::uncaught_exceptions()) {
            if (owner.poisoned_.load(std::memory_order_relaxed)) {
                end_thread(owner.message_);
            }
        }

        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_at_entry_;
    };

    // Blocks until the mutex is free. On a poisoned state ends the calling thread (see above); the
    // check is made after the mutex is taken, so a holder that poisons the state while others wait
    // ends every one of them.
    [[nodiscard]] Locked lock() { return Locked(*this); }

    // Whether a holder has left abnormally. For diagnostics and tests; a lock may poison the state
    // right after this returns false.
    bool poisoned() const { return poisoned_.load(std::memory_order_relaxed); }

  private:
    std::mutex mutex_;
    T value_;
    std::string message_;
    std::atomic<bool> poisoned_{false};
};

}  // namespace corvane::shell
