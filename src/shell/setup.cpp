#include "shell/setup.hpp"

#include "app/app_state_load.hpp"
#include "app/bridge.hpp"
#include "app/dispatcher.hpp"
#include "app/main_window.hpp"
#include "app/navigation.hpp"
#include "app/page_process_end.hpp"
#include "app/auto_update.hpp"
#include "app/window_events.hpp"
#include "app/xdg_autostart.hpp"
#include "common/logging.hpp"
#include "platform/cups_printer_system.hpp"
#include "shell/app_icon.hpp"
#include "shell/engine_loader.hpp"
#include "shell/link_opener.hpp"
#include "shell/tray.hpp"
#include "updater/updater_service.hpp"

namespace zavo_crm_lib::shell {

namespace {

// The browser arguments of the web views, kept for the record: WebKitGTK takes no command line, and
// the matching behaviour (autoplay without a gesture) is set on each view's settings instead.
[[maybe_unused]] constexpr const char* kBrowserArguments =
    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection --autoplay-policy=no-user-gesture-required "
    "--disable-background-timer-throttling --disable-renderer-backgrounding "
    "--disable-backgrounding-occluded-windows";

WindowSpec main_window_spec(App& app) {
  WindowSpec spec;
  spec.label = "main";
  spec.url = "index.html";
  spec.title = "ZAVO CRM";
  spec.width = 1280;
  spec.height = 850;
  spec.min_width = 600;
  spec.min_height = 400;
  spec.maximized = true;
  spec.dark_theme = true;
  spec.background = "#212121";
  // A page that paints no background of its own (a proxy's error page, a bare CRM page) has the
  // engine's black text: it is shown on white, not on the window's dark colour.
  spec.page_background = "#ffffff";
  spec.background_throttling = false;
  spec.init_script = main_window_init_script();
  spec.on_sourced_navigation = [&app](const std::string& url, const RequestSource& source) {
    return on_main_navigation(app, url, source);
  };
  spec.navigation_rule_top_level_only = true;
  spec.on_new_window = [&app](const NewWindowRequest& request) { return handle_new_window(app, request); };
  auto ends = std::make_shared<MainPageEnds>(app);
  spec.on_event = [&app, ends, confirmed = false](const std::string& event) mutable {
    // The main window's first page committed: the engine is loaded and the window, the tray and the
    // runtime are up, so an update on trial has shown that it works.
    if (event == "page-committed") {
      ends->committed();  // a reload put off after a page end is void now
      if (!confirmed) confirm_self_update();
      confirmed = true;
      return false;
    }
    return on_main_window_event(app, event);
  };
  spec.on_web_process_ended = [ends](const std::string& reason) { ends->ended(reason); };
  return spec;
}

}  // namespace

Status setup_app(Program& p) {
  start_primary_self_update();
  // Everything below may use the web engine, which the program loads itself, here. Without it no
  // window can be made: start-up ends with the reason.
  if (auto engine = load_engine(); !engine.ok()) return engine;
  p.runtime = std::make_unique<Runtime>();
  p.shell = std::make_unique<GtkShell>(p.application, p.context, embedded_assets());
  p.opener = std::make_unique<GioLinkOpener>();
  p.autostart = XdgAutostart::for_this_program();
  p.printers = std::make_unique<CupsPrinterSystem>();
  AppServices services;
  services.opener = p.opener.get();
  services.autostart = p.autostart.get();
  services.printers = p.printers.get();
  p.app = std::make_unique<App>(*p.shell, *p.runtime, services);
  p.shell->set_dispatcher(p.app.get(), build_command_table());

  p.shell->remember_main_window_in(p.data_dir / ".window-state.json");

  // The state: settings, journal, device id, attempts and last printer from the data folder.
  auto state = load_app_state(p.data_dir / "settings.json");
  std::string locale = state->current_config.lock()->locale;
  p.app->manage(state);

  // The main window comes first: its web process starts and loads the connect page while the rest
  // is made. Nothing of it reaches the screen before this step has returned to the event loop.
  auto created = p.shell->create_window(main_window_spec(*p.app));
  if (!created.ok()) return created;
  p.shell->keep_cookies();

  if (auto icon = install_app_icon(p.data_dir / "icons"); !icon.ok())
    logger()->warn("application icon not installed: {}", icon.error());

  // The tray menu is labelled once, in the language of the settings at start-up. Without it the
  // program does not start, and the main window goes before it was ever drawn.
  if (auto tray = build_tray(*p.app, locale, (p.data_dir / "icons").string()); !tray.ok()) {
    (void)p.shell->destroy("main");
    return tray;
  }

  // The first update check comes a minute later.
  spawn_auto_update_task(*p.app);
  return {};
}

}  // namespace zavo_crm_lib::shell
