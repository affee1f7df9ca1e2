/*
 * Reads settings.json and the four files beside it into a fresh AppState, then places each result
 * behind its member's lock.
 */
#include "app/app_state_load.hpp"

#include "config/settings_file.hpp"
#include "records/attempts.hpp"
#include "records/device_id.hpp"
#include "records/file_io.hpp"
#include "records/print_journal.hpp"
#include "records/unicode_text.hpp"

namespace zavo_crm_lib {

std::string read_last_printer_file(const std::filesystem::path& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes.ok() || !is_valid_utf8(bytes.value())) return {};
  // Trimming happens before the cut, so surrounding white space does not count toward the 300
  // characters.
  return std::string(first_characters(trim_white_space(bytes.value()), 300));
}

std::shared_ptr<AppState> load_app_state(const std::filesystem::path& settings_path) {
  auto state = std::make_shared<AppState>();
  // This must come first: journal_path, device_id_path and the other sibling paths are all built
  // from settings_path.
  state->settings_path = settings_path;
  Config config = load_config(settings_path);
  PrintJournal journal = load_journal(state->journal_path());
  state->device_id = load_device_id(state->device_id_path());
  AttemptLog attempts = load_attempts(state->attempts_path());
  *state->current_config.lock() = config;
  *state->print_journal.lock() = std::move(journal);
  *state->attempt_log.lock() = std::move(attempts);
  *state->last_printer.lock() = read_last_printer_file(state->last_printer_path());
  return state;
}

}  // namespace zavo_crm_lib
