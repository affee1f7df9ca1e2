// AppState: the one managed state of the program, built once by the setup step and reached by every
// command and task through App::state(). Members carry their own locks; a poisoned lock becomes the
// member's error text ("Settings unavailable", "Printer busy", "Updater unavailable", "Busy").
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/pending_receipt.hpp"
#include "app/print_gate.hpp"
#include "common/async_lock.hpp"
#include "common/poison_mutex.hpp"
#include "config/config.hpp"
#include "records/attempts.hpp"
#include "records/print_journal.hpp"
#include "updater/update_record.hpp"

namespace zavo_crm_lib {

struct AppState {
  std::filesystem::path settings_path;
  std::string device_id;
  PoisonMutex<Config> current_config;
  AsyncLock print_queue;
  PoisonMutex<std::optional<PendingReceipt>> pending_receipt;
  // Receipts rendered since the receipt host was opened; only the job that holds print_queue reads or
  // changes it.
  std::atomic<std::uint32_t> receipts_in_host{0};
  PoisonMutex<std::map<std::string, std::shared_ptr<AsyncLock>>> printer_locks;
  std::atomic<std::size_t> waiting_jobs{0};
  PoisonMutex<PrintJournal> print_journal;
  // The job keys in flight, each with the number of the job that put it there (its owner).
  PoisonMutex<std::map<std::string, std::uint64_t>> in_flight_keys;
  PoisonMutex<std::optional<UpdateRecord>> pending_update;
  PoisonMutex<std::string> last_printer;
  PoisonMutex<AttemptLog> attempt_log;
  std::atomic<bool> update_check_running{false};
  // Closed when the program is to end: no receipt job starts, and the end waits for the jobs inside.
  PrintGate print_gate;

  // The other four files lie beside settings.json.
  std::filesystem::path sibling(const char* name) const { return settings_path.parent_path() / name; }
  std::filesystem::path journal_path() const { return sibling("print-journal.json"); }
  std::filesystem::path device_id_path() const { return sibling("device-id"); }
  std::filesystem::path attempts_path() const { return sibling("auto-print-attempts.json"); }
  std::filesystem::path last_printer_path() const { return sibling("last-printer"); }
};

}  // namespace zavo_crm_lib
