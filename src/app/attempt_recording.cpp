/*
 * Forwards an auto-print attempt to the attempt log in the App's state; the setup step must have
 * called manage first.
 */
#include "app/attempt_recording.hpp"

#include "app/app.hpp"
#include "app/app_state.hpp"

namespace zavo_crm_lib {

void record_auto_print_attempt(App& app, std::string key, std::string label, AttemptReason reason,
                               std::string detail) {
  record_auto_print_attempt(app.state().attempt_log, std::move(key), std::move(label), reason, std::move(detail));
}

}  // namespace zavo_crm_lib
