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
  // The rule above sizes the inner window; the window manager adds its frame and title bar.
  spec.frame_fits_work_area = true;
  spec.background = "#212121";
  spec.background_throttling = false;  // the main window's browser settings
  spec.on_navigation = [](const std::string& url) { return allow_local_navigation(url); };
  spec.on_new_window = [](const NewWindowRequest& r) { return deny_new_window(r); };
  return spec;
}

std::optional<Rect> frame_in_work_area(const Rect& frame, const LogicalSize& inner, const Rect& work,
                                       const LogicalSize& smallest) {
  if (frame.x >= work.x && frame.y >= work.y && frame.x + frame.width <= work.x + work.width &&
      frame.y + frame.height <= work.y + work.height)
    return std::nullopt;
  const int extra_w = std::max(0, frame.width - static_cast<int>(inner.width));
  const int extra_h = std::max(0, frame.height - static_cast<int>(inner.height));
  const int width = std::max(static_cast<int>(smallest.width), std::min(static_cast<int>(inner.width), work.width - extra_w));
  const int height =
      std::max(static_cast<int>(smallest.height), std::min(static_cast<int>(inner.height), work.height - extra_h));
  return Rect{work.x + std::max(0, (work.width - width - extra_w) / 2),
              work.y + std::max(0, (work.height - height - extra_h) / 2), width, height};
}

Status open_settings_window(App& app) {
  WindowShell& shell = app.shell();
  if (shell.has_window(kSettingsLabel)) {
    if (auto s = shell.show(kSettingsLabel); !s.ok()) return s;
    return shell.focus(kSettingsLabel);
  }
  WindowSpec spec = settings_window_spec(settings_window_size(shell.primary_monitor()));
  spec.on_web_process_ended = [&app, count = std::make_shared<PageEndCount>()](const std::string& reason) {
    on_settings_page_ended(app, *count, reason);
  };
  return shell.create_window(std::move(spec));
}

void open_settings_window_logged(App& app) {
  if (auto s = open_settings_window(app); !s.ok()) logger()->warn("settings window: {}", s.error());
}

}  // namespace zavo_crm_lib
