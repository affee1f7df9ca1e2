// A window's size and position as the screen has them now, read from the display server rather than
// from the configure events the window has handled so far.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "app/window_state_file.hpp"

namespace zavo_crm_lib::shell {

// The window's inner size and position while it is shown and neither maximised, full screen nor
// minimised, as the window manager holds them at this moment; none otherwise (then the geometry last
// recorded is the one to keep).
std::optional<WindowGeometry> normal_geometry_now(GtkWindow* window);

}  // namespace zavo_crm_lib::shell
