// Per-printer locks and the last printer: the key text that names a printer, one asynchronous lock
// per key (made on first use, never removed), the "Printer busy" mapping of poisoned blocking locks,
// and the last-printer key with its file `last-printer`.
#pragma once

#include <memory>
#include <string>

#include "app/app_state.hpp"
#include "common/async_lock.hpp"
#include "common/poison_mutex.hpp"
#include "common/result.hpp"
#include "config/print_target.hpp"

namespace zavo_crm_lib {

inline constexpr const char* kPrinterBusyText = "Printer busy";

// "tcp:<host>:<port>" for a network printer (a target with a host), else "system:<name>"; host and
// name exactly as stored (no trimming).
std::string printer_key(const PrintTarget& target);

// A shared reference to the lock of the target's key; "Printer busy" when the map's mutex is poisoned.
// The caller waits for the lock with its own limit; it never holds the map while waiting.
Result<std::shared_ptr<AsyncLock>> printer_lock(AppState& state, const PrintTarget& target);

// Waits for the blocking lock; a poisoned lock is released again and gives "Printer busy".
template <class T>
Result<typename PoisonMutex<T>::Guard> lock_or_printer_busy(PoisonMutex<T>& mutex) {
  auto guard = mutex.lock();
  if (guard.poisoned()) return err(kPrinterBusyText);
  return Result<typename PoisonMutex<T>::Guard>(std::move(guard));
}

// Stores the target's key as the last printer and writes it to `last-printer` when it changed.
// A poisoned lock does nothing; a failed write is logged ("last printer not saved: ...") and the key
// is kept in memory anyway.
void remember_last_printer(AppState& state, const PrintTarget& target);

}  // namespace zavo_crm_lib
