/*
 * Computes the size of the single settings window from the primary monitor, builds its window
 * description, and opens it or brings the existing one forward. settings_window_size feeds
 * settings_window_spec, and open_settings_window adds the handler for ends of the page's web
 * process before handing the description to the shell. The smallest size is both the clamp floor
 * and the window's minimum size.
 */
#include "app/settings_window.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/app.hpp"
#include "app/navigation.hpp"
#include "app/page_process_end.hpp"
#include "common/logging.hpp"

namespace zavo_crm_lib {

namespace {
constexpr double kMargin = 24;
constexpr LogicalSize kSmallest{420, 400};
constexpr LogicalSize kLargest{760, 880};
}  // namespace

LogicalSize settings_window_size(const std::optional<Monitor>& monitor) {
  // A monitor without a usable scale counts as no monitor: dividing by it gives no size at all.
  if (!monitor || !(monitor->scale > 0) || !std::isfinite(monitor->scale)) return kLargest;
  // The work area is in physical pixels, so dividing by the scale gives logical units. For
  // example, 1920 x 1040 at scale 2 gives 960 x 520. Less 24 that is 936 x 496, which clamps to
  // 760 x 496.
  const double w = monitor->work_width / monitor->scale;
  const double h = monitor->work_height / monitor->scale;
  return LogicalSize{std::min(std::max(w - kMargin, kSmallest.width), kLargest.width),
                     std::min(std::max(h - kMargin, kSmallest.height), kLargest.height)};
}

WindowSpec settings_window_spec(LogicalSize size) {
  WindowSpec spec;
  spec.label = kSettingsLabel;
  spec.url = "index.html?view=settings";
  spec.title = "ZAVO CRM";
  spec.width = size.width;
  spec.height = size.height;
  spec.min_width = kSmallest.width;
  spec.min_height = kSmallest.height;
  spec.dark_theme = true;
  spec.centered = true;
  // The size above is the inner window's; the window manager adds its frame and title bar.
  spec.frame_fits_work_area = true;
  spec.background = "#212121";
  spec.background_throttling = false;  // the main window's browser settings
  spec.on_navigation = [](const std::string& url) { return allow_local_navigation(url); };
  spec.on_new_window = [](const NewWindowRequest& r) { return deny_new_window(r); };
  return spec;
}

Status open_settings_window(App& app) {
  WindowShell& shell = app.shell();
  // An existing window is shown and then focused, and the first failure stops the sequence.
  if (shell.has_window(kSettingsLabel)) {
    if (auto s = shell.show(kSettingsLabel); !s.ok()) return s;
    return shell.focus(kSettingsLabel);
  }
  WindowSpec spec = settings_window_spec(settings_window_size(shell.primary_monitor()));
  // The count sits behind a shared_ptr held by the handler, so it persists across successive ends
  // of this window's web process, and every copy of the std::function shares the same count.
  spec.on_web_process_ended = [&app, count = std::make_shared<PageEndCount>()](const std::string& reason) {
    on_settings_page_ended(app, *count, reason);
  };
  return shell.create_window(std::move(spec));
}

void open_settings_window_logged(App& app) {
  if (auto s = open_settings_window(app); !s.ok()) logger()->warn("settings window: {}", s.error());
}

}  // namespace zavo_crm_lib
