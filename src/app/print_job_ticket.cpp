#include "app/print_job_ticket.hpp"

#include <atomic>
#include <utility>

#include "app/app_state.hpp"
#include "app/printer_locks.hpp"
#include "common/free_memory.hpp"

namespace zavo_crm_lib {

namespace {

// Numbers the owners of in-flight entries for the life of the process.
std::atomic<std::uint64_t> in_flight_owner_counter{1};

}  // namespace

Result<std::optional<InFlightEntry>> claim_in_flight(AppState& state, const std::string& key) {
  auto keys = lock_or_printer_busy(state.in_flight_keys);
  if (!keys.ok()) return err(keys.error());
  InFlightEntry entry{key, in_flight_owner_counter.fetch_add(1)};
  if (!(**keys).emplace(key, entry.owner).second) return std::optional<InFlightEntry>();
  return std::optional<InFlightEntry>(std::move(entry));
}

bool release_in_flight(AppState& state, const InFlightEntry& entry) {
  auto keys = state.in_flight_keys.lock_healthy();
  if (!keys) return false;
  auto it = (*keys)->find(entry.key);
  if (it != (*keys)->end() && it->second == entry.owner) (*keys)->erase(it);
  return true;
}

PrintJobTicket::PrintJobTicket(AppState& state, std::optional<InFlightEntry> entry)
    : state_(&state), entry_(std::move(entry)) {}

void PrintJobTicket::release() {
  AppState* state = std::exchange(state_, nullptr);
  if (!state) return;
  const bool last = state->waiting_jobs.fetch_sub(1) == 1;
  if (entry_) (void)release_in_flight(*state, *entry_);
  // The road is idle: what the jobs' threads freed goes back to the system instead of staying in
  // their heaps.
  if (last) give_back_free_memory();
}

}  // namespace zavo_crm_lib
