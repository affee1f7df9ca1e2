// A window's size as the screen has it now, read from the display server rather than from the
// configure events the window has handled so far, with its position as GTK has it.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "app/window_state_file.hpp"

namespace zavo_crm_lib::shell {

// The window's inner size (as the display server holds it at this moment) and position while it is
// shown and, by the window manager's state now, neither maximised, full screen nor minimised; none
// otherwise (then the geometry last recorded is the one to keep).
std::optional<WindowGeometry> normal_geometry_now(GtkWindow* window);

}  // namespace zavo_crm_lib::shell
