// The window and link commands: full screen of "main", quitting, the connect page, the version, the
// support links, the CRM's app-login link, the CRM probe and the settings window.
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "app/crm_probe.hpp"
#include "app/current_settings.hpp"
#include "app/dispatcher.hpp"
#include "app/guards.hpp"
#include "app/main_window.hpp"
#include "app/navigation.hpp"
#include "app/settings_window.hpp"
#include "build_config.hpp"
#include "config/settings_file.hpp"

namespace zavo_crm_lib {

namespace {

// Allowed for the CRM page in "main" or any local page; the reply carries the new full-screen
// state from toggle_main_fullscreen, or its error.
Reply toggle_fullscreen(Call& call) {
  if (auto s = require_crm_or_local_origin(call.caller); !s.ok()) return Reply::failure(s.error());
  return Reply::from(toggle_main_fullscreen(*call.app));
}

// Reports the state of "main" whichever window asks, and fails with "No main window" before
// querying the shell when that window is absent.
Reply is_fullscreen(Call& call) {
  if (auto s = require_crm_or_local_origin(call.caller); !s.ok()) return Reply::failure(s.error());
  WindowShell& shell = call.app->shell();
  if (!shell.has_window(kMainLabel)) return Reply::failure("No main window");
  return Reply::from(shell.is_fullscreen(kMainLabel));
}

// Only local pages may quit, and the CRM page may not; the shell is asked to exit with code 0.
Reply quit_app(Call& call) {
  if (auto s = require_local_origin(call.caller); !s.ok()) return Reply::failure(s.error());
  call.app->shell().exit(0);
  return Reply::success();
}

// The guard lets the local settings page through, so the label check also confines this to "main",
// which is then sent to the local "index.html".
Reply open_offline(Call& call) {
  if (auto s = require_crm_or_local_origin(call.caller); !s.ok()) return Reply::failure(s.error());
  if (call.caller.label != kMainLabel) return Reply::failure("Forbidden");
  WindowShell& shell = call.app->shell();
  return Reply::from(shell.navigate(call.caller.label, shell.local_url("index.html")));
}

Reply get_app_version(Call& call) {
  if (auto s = require_crm_or_local_origin(call.caller); !s.ok()) return Reply::failure(s.error());
  return Reply::success(build::kVersion);
}

// The optional "channel" argument is read before the guard, so a malformed value fails with the
// reader's error even for a caller the guard would refuse. When it is absent, the support chat
// link is used. When the chosen build-time link does not parse, nothing opens but the reply is
// still a success.
Reply open_support(Call& call) {
  auto channel = arg_optional<bool>(call, "channel", read_bool);
  if (!channel.ok()) return Reply::failure(channel.error());
  if (auto s = require_local_origin(call.caller); !s.ok()) return Reply::failure(s.error());
  const bool to_channel = channel->value_or(false);
  if (auto link = parse_url(to_channel ? build::kChannelUrl : build::kSupportChatUrl)) open_outside(*call.app, *link);
  return Reply::success();
}

// The argument is read first; the checks then go label, readable caller URL, CRM origin, parsable
// target, app-login target, and the first one that fails gives the reply.
Reply open_external(Call& call) {
  auto text = arg_required<std::string>(call, "url", read_string);
  if (!text.ok()) return Reply::failure(text.error());
  // Only the CRM page in "main" may hand out its app-login link; local pages may not.
  if (call.caller.label != kMainLabel) return Reply::failure("Forbidden");
  // An unreadable caller URL answers with that URL's own error rather than "Forbidden".
  if (!call.caller.url.ok()) return Reply::failure(call.caller.url.error());
  if (!is_crm_origin_text(call.caller.url.value())) return Reply::failure("Forbidden");
  auto url = parse_url(*text);
  if (!url) return Reply::failure("Invalid URL");
  if (!is_app_login_url(*url)) return Reply::failure("Forbidden");
  // Without a link opener service the call fails; otherwise the reply is the opener's own status
  // for the normalised href.
  LinkOpener* opener = call.app->services().opener;
  if (!opener) return Reply::failure("Unable to open the link: no link opener");
  return Reply::from(opener->open(url->href()));
}

// Stores the language the CRM page shows before the settings window opens, so the settings view
// starts in it; then shows the settings window.
asio::awaitable<Reply> open_settings(Call call) {
  auto locale = arg_optional<std::string>(call, "locale", read_string);
  if (!locale.ok()) co_return Reply::failure(locale.error());
  if (auto s = require_crm_or_local_origin(call.caller); !s.ok()) co_return Reply::failure(s.error());
  App& app = *call.app;
  const std::optional<std::string>& wanted = locale.value();
  // Only "ru", "am" and "en" are stored. Any other or absent locale leaves the settings untouched,
  // and the window still opens.
  if (wanted && (*wanted == "ru" || *wanted == "am" || *wanted == "en")) {
    AppState& state = app.state();
    // An empty guard means the settings mutex is poisoned, so the command fails before anything is
    // written or shown.
    auto live = state.current_config.lock_healthy();
    if (!live) co_return Reply::failure(kSettingsUnavailableText);
    (*live)->locale = *wanted;
    // Saved while the lock is held, so no other writer comes in between.
    if (auto saved = save_config(**live, state.settings_path); !saved.ok()) co_return Reply::failure(saved.error());
  }
  // Reached only after a successful save, or when no language was stored; a failed save returns
  // before the window opens.
  Status opened = open_settings_window(app);
  co_return Reply::from(opened);
}

}  // namespace

// Inline and sync commands both go through add and are answered on the main thread; open_crm and
// open_settings are tasks run on the runtime's workers.
void register_window_commands(CommandTable& table) {
  table.add("toggle_fullscreen", Placement::Inline, toggle_fullscreen);
  table.add("is_fullscreen", Placement::Inline, is_fullscreen);
  table.add("quit_app", Placement::Inline, quit_app);
  table.add("open_offline", Placement::Inline, open_offline);
  table.add("get_app_version", Placement::Inline, get_app_version);
  table.add("open_support", Placement::Sync, open_support);
  table.add("open_external", Placement::Sync, open_external);
  // The lambda gives each call a fresh default probe request: the CRM origin plus "/auth", 8000 ms
  // and the built-in roots.
  table.add_task("open_crm", [](Call call) { return open_crm(std::move(call), default_crm_probe_request()); });
  table.add_task("open_settings", open_settings);
}

}  // namespace zavo_crm_lib
