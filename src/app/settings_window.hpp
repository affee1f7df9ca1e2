// The one settings window: the local settings view, sized to the primary monitor's work area.
#pragma once

#include <optional>

#include "app/window_shell.hpp"
#include "common/result.hpp"

namespace zavo_crm_lib {

class App;

inline constexpr const char* kSettingsLabel = "settings";

struct LogicalSize {
  double width = 0, height = 0;
  bool operator==(const LogicalSize&) const = default;
};

// The work area in logical units less a margin of 24, within 420..760 x 400..880; 760 x 880 when
// the primary monitor is unknown.
LogicalSize settings_window_size(const std::optional<Monitor>& monitor);

WindowSpec settings_window_spec(LogicalSize size);

// A rectangle in the window system's logical units.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

// Where a shown window goes so that its frame (`frame`, around an inner size `inner`) lies inside
// the work area `work`: its new inner size (not below `smallest`) as width and height, and the new
// top-left corner of its frame, centred in the work area. None when the frame is inside already.
std::optional<Rect> frame_in_work_area(const Rect& frame, const LogicalSize& inner, const Rect& work,
                                       const LogicalSize& smallest);

// Shows and focuses the existing window (the first failure is the result), or builds it.
Status open_settings_window(App& app);

// The menu's form: a failure is only logged ("settings window: ...").
void open_settings_window_logged(App& app);

}  // namespace zavo_crm_lib
