#include "app/print_job_ticket.hpp"

#include <utility>

#include "app/app_state.hpp"

namespace zavo_crm_lib {

PrintJobTicket::PrintJobTicket(AppState& state, std::optional<std::string> key)
    : state_(&state), key_(std::move(key)) {}

void PrintJobTicket::release() {
  AppState* state = std::exchange(state_, nullptr);
  if (!state) return;
  state->waiting_jobs.fetch_sub(1);
  if (!key_) return;
  if (auto keys = state->in_flight_keys.lock_healthy()) (*keys)->erase(*key_);
}

}  // namespace zavo_crm_lib
