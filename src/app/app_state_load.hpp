// Builds AppState from the five files in the application data folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/app_state.hpp"

namespace zavo_crm_lib {

// The trimmed content of `last-printer`, at most 300 characters; empty when the file is missing,
// unreadable or not UTF-8.
std::string read_last_printer_file(const std::filesystem::path& path);

// Loads the settings, the print journal, the device id and the attempts (none of them fails: a missing
// or damaged file gives defaults or an empty record), then the last printer, and builds the state.
std::shared_ptr<AppState> load_app_state(const std::filesystem::path& settings_path);

}  // namespace zavo_crm_lib
