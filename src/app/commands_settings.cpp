// The settings and attempts commands: get_config, set_config, auto_print_note and
// auto_print_attempts. All four run inline on the main thread.
#include <string>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/attempt_recording.hpp"
#include "app/commands.hpp"
#include "app/current_settings.hpp"
#include "app/dispatcher.hpp"
#include "app/guards.hpp"
#include "app/locale_script.hpp"
#include "common/logging.hpp"
#include "config/config_json.hpp"
#include "config/config_validate.hpp"
#include "config/settings_file.hpp"
#include "records/attempt_text.hpp"
#include "records/attempts.hpp"
#include "records/clock.hpp"
#include "records/print_journal.hpp"

namespace zavo_crm_lib {

namespace {

// The window label whose CRM locale is refreshed through eval_script when set_config changes the
// locale.
constexpr const char* kMainWindow = "main";

// Auto-print counts from the moment it was switched on: kept while it stays on, taken now when it
// is switched on from off, 0 while both switches are off.
std::uint64_t auto_print_since(const Config& next, const Config& stored) {
  if (!next.auto_print && !next.auto_print_receipt) return 0;
  // Either switch on counts as on. For example, stored has auto_print_receipt on with since 1000
  // and next turns on auto_print: the result stays 1000. If stored had both switches off, the
  // result is now_ms().
  if (stored.auto_print || stored.auto_print_receipt) return stored.auto_print_since;
  return now_ms();
}

// Keeps the start with the system in line with the settings; the error text of a failed switch.
Status apply_autostart(App& app, bool next, bool previous) {
  // With both off, the service is never looked up, so a missing autostart service is no error.
  if (!next && !previous) return {};
  AutostartService* service = app.services().autostart;
  if (!service) return err("start with the system is not available");
  if (next != previous) return next ? service->enable() : service->disable();
  // While autostart stays on, the registration is enabled again whenever reading it fails or shows
  // it off.
  auto registered = service->is_enabled();
  if (registered.ok() && *registered) return {};
  return service->enable();
}

// Only these four exact texts are accepted; any other text makes auto_print_note fail with
// "Invalid reason".
std::optional<AttemptReason> page_reason(const std::string& text) {
  if (text == "taken") return AttemptReason::Taken;
  if (text == "before_switch") return AttemptReason::BeforeSwitch;
  if (text == "awaiting_payment") return AttemptReason::AwaitingPayment;
  if (text == "server_error") return AttemptReason::ServerError;
  return std::nullopt;
}

Reply get_config(Call& call) {
  if (auto s = require_local_origin(call.caller); !s.ok()) return Reply::failure(s.error());
  auto settings = current_settings(*call.app);
  if (!settings.ok()) return Reply::failure(settings.error());
  return Reply::success_ordered(config_to_ordered_json(*settings));
}

Reply set_config(Call& call) {
  // The arguments are decoded before the origin check, so a malformed call gets its decoding text
  // whatever the caller's origin.
  auto requested = arg_required<Config>(call, "config", config_from_value);
  if (!requested.ok()) return Reply::failure(requested.error());
  if (auto s = require_local_origin(call.caller); !s.ok()) return Reply::failure(s.error());
  App& app = *call.app;
  Config next = std::move(*requested);
  if (auto valid = validate_config(next); !valid.ok()) return Reply::failure(valid.error());

  auto stored = current_settings(app);
  if (!stored.ok()) return Reply::failure(stored.error());
  next.auto_print_since = auto_print_since(next, *stored);

  // previous supplies the old locale and autostart setting that are compared with next after the
  // save.
  auto previous = current_settings(app);
  if (!previous.ok()) return Reply::failure(previous.error());

  // The file is written before the live copy is replaced, so a failed save leaves the in-memory
  // settings unchanged.
  if (auto saved = save_config(next, app.state().settings_path); !saved.ok()) return Reply::failure(saved.error());

  {
    auto live = app.state().current_config.lock_healthy();
    if (!live) return Reply::failure(kSettingsUnavailableText);  // the file already holds the new settings
    **live = clone_config(next);
  }

  // The locale script runs only when the locale changed and the window "main" exists. A failure is
  // only logged and does not fail the call.
  if (next.locale != previous->locale && app.shell().has_window(kMainWindow)) {
    if (auto ran = app.shell().eval_script(kMainWindow, locale_script(next.locale)); !ran.ok())
      logger()->warn("crm locale not applied: {}", ran.error());
  }

  // Autostart comes last. If it fails, the reply still says the settings are saved, because the
  // file and the live copy already hold them.
  if (auto switched = apply_autostart(app, next.autostart, previous->autostart); !switched.ok()) {
    logger()->warn("autostart not changed: {}", switched.error());
    return Reply::failure("Printer settings are saved. Autostart could not be changed: " + switched.error());
  }
  // The reply echoes next, including the auto_print_since computed here, not the value the page
  // sent.
  return Reply::success_ordered(config_to_ordered_json(next));
}

Reply auto_print_note(Call& call) {
  auto note = arg_required<AutoPrintNote>(call, "note", auto_print_note_from_value);
  if (!note.ok()) return Reply::failure(note.error());
  if (auto s = require_crm_or_local_origin(call.caller); !s.ok()) return Reply::failure(s.error());
  // The key is checked first, then the reason. Only after both does anything get recorded.
  if (!is_valid_job_key(note->key)) return Reply::failure("Invalid print job");
  auto reason = page_reason(note->reason);
  if (!reason) return Reply::failure("Invalid reason");
  // An absent label or detail is recorded as empty text. A present one is cut to kLabelMaxChars or
  // clamped first.
  std::string label = note->label ? clean_label(*note->label, kLabelMaxChars) : std::string();
  std::string detail = note->detail ? clamp_text(*note->detail) : std::string();
  record_auto_print_attempt(*call.app, std::move(note->key), std::move(label), *reason, std::move(detail));
  return Reply::success();
}

Reply auto_print_attempts(Call& call) {
  if (auto s = require_local_origin(call.caller); !s.ok()) return Reply::failure(s.error());
  std::vector<Attempt> attempts;
  {
    // Only the snapshot is taken under the lock, and the JSON is built after it is released. An
    // unhealthy lock answers "Busy".
    auto log = call.app->state().attempt_log.lock_healthy();
    if (!log) return Reply::failure("Busy");
    attempts = attempts_snapshot(**log);
  }
  return Reply::success_ordered(attempts_to_json(attempts));
}

}  // namespace

// All four commands run inside the dispatcher on the main thread, so set_config's file write and
// script evaluation happen there too.
void register_settings_commands(CommandTable& table) {
  table.add("get_config", Placement::Inline, get_config);
  table.add("set_config", Placement::Inline, set_config);
  table.add("auto_print_note", Placement::Inline, auto_print_note);
  table.add("auto_print_attempts", Placement::Inline, auto_print_attempts);
}

}  // namespace zavo_crm_lib
