/*
 * Derives one key text per printer and uses it for two things: the map of asynchronous locks in
 * state.printer_locks, and the last-printer record kept in memory and in its file. printer_lock
 * and remember_last_printer both derive the key through printer_key, so each printer is named the
 * same way in both.
 */
#include "app/printer_locks.hpp"

#include "common/logging.hpp"
#include "records/file_io.hpp"

namespace zavo_crm_lib {

std::string printer_key(const PrintTarget& target) {
  // A non-empty host decides the kind: host "kitchen" with port 9100 gives "tcp:kitchen:9100",
  // whatever the name.
  if (!target.host.empty()) return "tcp:" + target.host + ":" + std::to_string(target.port);
  return "system:" + target.name;
}

Result<std::shared_ptr<AsyncLock>> printer_lock(AppState& state, const PrintTarget& target) {
  auto locks = state.printer_locks.lock();
  if (locks.poisoned()) return err(kPrinterBusyText);
  auto& slot = (*locks)[printer_key(target)];
  // Made on first use; the map's guard is released on return, before the caller waits on the lock
  // it got.
  if (!slot) slot = std::make_shared<AsyncLock>();
  return slot;
}

void remember_last_printer(AppState& state, const PrintTarget& target) {
  std::string key = printer_key(target);
  auto last = state.last_printer.lock();
  if (last.poisoned()) return;
  // An unchanged key writes nothing to the file.
  if (*last == key) return;
  // Written directly while the lock is held, so two jobs cannot interleave their writes.
  Status written = write_file_directly(state.last_printer_path(), key);
  // The key is still stored on the next line, so a later call with the same key returns early and
  // does not retry the write.
  if (!written.ok()) logger("zavo_crm_lib")->warn("last printer not saved: {}", written.error());
  *last = std::move(key);
}

}  // namespace zavo_crm_lib
