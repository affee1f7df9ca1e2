// The writers' entry point to the auto-print attempts list of the running program.
#pragma once

#include <string>

#include "records/attempts.hpp"

namespace zavo_crm_lib {

class App;

// Stamps the time and records the attempt in the state's attempts list (saved to its file). The
// texts must be cleaned already: the label by clean_label with the limit 16, the detail by
// clamp_text. A poisoned list drops the attempt; nothing is reported.
void record_auto_print_attempt(App& app, std::string key, std::string label, AttemptReason reason,
                               std::string detail);

}  // namespace zavo_crm_lib
