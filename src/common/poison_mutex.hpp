// A blocking mutex that marks itself poisoned when a holder leaves its guard while an exception is
// unwinding the stack. The data stays usable; users turn a poisoned lock into their own error text
// instead of stopping the program.
#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace zavo_crm_lib {

template <class T>
class PoisonMutex {
 public:
  class Guard {
   public:
    Guard(PoisonMutex& m) : m_(&m), lock_(m.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Guard(Guard&&) = default;
    ~Guard() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) m_->poisoned_ = true;
    }
    T& operator*() { return m_->value_; }
    T* operator->() { return &m_->value_; }
    bool poisoned() const { return m_->poisoned_; }

   private:
    PoisonMutex* m_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  PoisonMutex() = default;
  explicit PoisonMutex(T value) : value_(std::move(value)) {}

  // Waits for the lock. The guard tells whether the mutex was poisoned before.
  Guard lock() { return Guard(*this); }

  // Waits for the lock; none when the mutex is poisoned (the lock is released again).
  std::optional<Guard> lock_healthy() {
    Guard g(*this);
    if (g.poisoned()) return std::nullopt;
    return std::optional<Guard>(std::move(g));
  }

  bool poisoned() const { return poisoned_; }
  // For tests and recovery paths: mark the mutex as a panicking holder would.
  void poison() { poisoned_ = true; }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace zavo_crm_lib
