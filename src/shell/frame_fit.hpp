// Keeps a window's frame inside its monitor's work area once the window manager has framed it: a
// window's size rule sizes its inner area, and the border and title bar that the window manager adds
// are known only then (it tells them in _NET_FRAME_EXTENTS).
#pragma once

#include <gtk/gtk.h>

namespace zavo_crm_lib::shell {

// From the window's first showing until its frame has been found inside the work area (or a few
// corrections did not bring it there), a frame that leaves the area makes the window smaller (not
// below `min_width` x `min_height`) and centres it (`fit_frame_in_work_area`). Later moves and resizes
// (the user's) are left alone.
void keep_frame_in_work_area(GtkWindow* window, int min_width, int min_height);

}  // namespace zavo_crm_lib::shell
