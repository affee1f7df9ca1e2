// What an admitted receipt job holds until it ends: one count among the waiting receipts and, for a
// keyed job, its own entry in the set of keys in flight. Releasing gives both back; the destructor
// releases too, so no way out of a job (an error, an exception) can leave a count or a key behind.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace zavo_crm_lib {

struct AppState;

// A job's entry in `in_flight_keys`: the key and the number of the job that put it there. Only that
// job takes the entry out again, so a job never removes a key that another job holds.
struct InFlightEntry {
  std::string key;
  std::uint64_t owner = 0;
};

// Puts `key` in flight for a new owner. None when the key is already in flight; "Printer busy" when
// the lock is poisoned.
Result<std::optional<InFlightEntry>> claim_in_flight(AppState& state, const std::string& key);

// Takes the entry out when it is still this owner's. False when the lock is poisoned (the entry stays).
bool release_in_flight(AppState& state, const InFlightEntry& entry);

class PrintJobTicket {
 public:
  // Takes over a count already added to `waiting_jobs` and, when given, the job's own entry in
  // `in_flight_keys`.
  PrintJobTicket(AppState& state, std::optional<InFlightEntry> entry);
  PrintJobTicket(const PrintJobTicket&) = delete;
  PrintJobTicket& operator=(const PrintJobTicket&) = delete;
  ~PrintJobTicket() { release(); }

  // Subtracts the count, then removes the job's own entry; a poisoned in-flight lock leaves it in the
  // set. Only the first call does anything.
  void release();

 private:
  AppState* state_;
  std::optional<InFlightEntry> entry_;
};

}  // namespace zavo_crm_lib
