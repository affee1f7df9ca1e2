/*
 * Builds the tray menu's entries with labels in one of three languages, and dispatches the menu's
 * events to the main window, the settings window or the shell's exit. Item ids are the link
 * between the two functions: on_menu_event matches the ids that tray_menu_items assigns, and
 * ignores any other id.
 */
#include "app/tray_menu.hpp"

#include <asio.hpp>

#include "app/app.hpp"
#include "app/main_window.hpp"
#include "app/settings_window.hpp"
#include "common/logging.hpp"

namespace zavo_crm_lib {

namespace {

struct Labels {
  const char* show;
  const char* settings;
  const char* fullscreen;
  const char* quit;
};

constexpr Labels kRussian{"Открыть CRM", "Настройки приложения…", "Полный экран", "Выйти"};
constexpr Labels kEnglish{"Open CRM", "App settings…", "Full screen", "Quit"};
constexpr Labels kArmenian{"Բացել CRM-ը", "Հավելվածի կարգավորումներ…", "Լիաէկրան", "Ելք"};

const Labels& labels_for(const std::string& locale) {
  if (locale == "am") return kArmenian;
  if (locale == "en") return kEnglish;
  return kRussian;
}

}  // namespace

std::vector<TrayMenuItem> tray_menu_items(const std::string& locale) {
  const Labels& l = labels_for(locale);
  std::vector<TrayMenuItem> items;
  items.push_back({"show", l.show, ""});
  items.push_back({"settings", l.settings, "CmdOrCtrl+,"});
  items.push_back({"fullscreen", l.fullscreen, "F11"});
  // The separator has an empty id, so a click on it matches no branch in on_menu_event.
  items.push_back({"", "", "", true});
  items.push_back({"quit", l.quit, "CmdOrCtrl+Q"});
  return items;
}

void on_menu_event(App& app, const std::string& id) {
  if (id == "show") {
    show_main_window(app);
  } else if (id == "settings") {
    // Opening the settings window is posted to a runtime worker, so this handler returns without
    // waiting for the shell's answers.
    asio::post(app.runtime().executor(), [&app] { open_settings_window_logged(app); });
  } else if (id == "fullscreen") {
    // The window is shown first, so the full-screen toggle acts on a visible window.
    show_main_window(app);
    if (auto r = toggle_main_fullscreen(app); !r.ok()) logger()->warn("fullscreen: {}", r.error());
  } else if (id == "quit") {
    app.shell().exit(0);
  }
}

}  // namespace zavo_crm_lib
