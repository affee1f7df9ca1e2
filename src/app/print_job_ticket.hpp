// What an admitted receipt job holds until it ends: one count among the waiting receipts and, for a
// keyed job, its key in the set of keys in flight. Releasing gives both back; the destructor releases
// too, so no way out of a job (an error, an exception) can leave a count or a key behind.
#pragma once

#include <optional>
#include <string>

namespace zavo_crm_lib {

struct AppState;

class PrintJobTicket {
 public:
  // Takes over a count already added to `waiting_jobs` and, when given, a key already in
  // `in_flight_keys`.
  PrintJobTicket(AppState& state, std::optional<std::string> key);
  PrintJobTicket(const PrintJobTicket&) = delete;
  PrintJobTicket& operator=(const PrintJobTicket&) = delete;
  ~PrintJobTicket() { release(); }

  // Subtracts the count, then removes the key; a poisoned in-flight lock leaves the key in the set.
  // Only the first call does anything.
  void release();

 private:
  AppState* state_;
  std::optional<std::string> key_;
};

}  // namespace zavo_crm_lib
