// Keeps a shown window's frame inside its monitor's work area: the size rule of a window sizes its
// inner area, and the window manager adds a frame and a title bar that the rule cannot know before
// the window is shown.
#pragma once

#include <gtk/gtk.h>

namespace zavo_crm_lib::shell {

// From the window's next configure events on (its frame is known once the window manager has
// framed it), shrinks (not below the minimum inner size) and centres the window whose frame leaves
// the work area.
void keep_frame_in_work_area(GtkWindow* window, int min_width, int min_height);

}  // namespace zavo_crm_lib::shell
