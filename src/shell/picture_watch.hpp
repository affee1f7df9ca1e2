// The watch on a window whose web process ended: the page it loads next must reach the screen. The
// engine can start the new web process, load the page and run it (its scripts run, its commands are
// answered) while the view shows no frame of it, or stays on an early one (the page's bare
// background), for good. From the window's next load on, while the view is on the screen, it is
// looked at once a second; once the page has finished loading, a view that shows one colour only is
// compared with the page as its web process renders it (the engine's snapshot). A view that still
// shows nothing of a page that has more a while after the page finished loading, and has stood still
// meanwhile, has its web process ended by the program, and the window's own rule for a page end
// loads the page again; so has one whose page does not finish loading within a longer while. A view
// that shows more than one colour, or keeps changing, gets its frames and is left alone: the watch
// judges an empty window, not how the engine draws a page.
#pragma once

#include <chrono>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/picture_match.hpp"

namespace zavo_crm_lib::shell {

struct PictureLimits {
  // After the page finished loading (failed or not), without the view showing it.
  std::chrono::seconds after_load{15};
  // After the load was asked, when the page does not finish loading.
  std::chrono::seconds after_request{60};
};

// Looks in a row without a change in the view before a view that has not shown its page counts as
// standing still.
inline constexpr int kPictureStillLooks = 3;

// The grid of what the view draws now (empty when it has no size).
PictureGrid sample_view(WebKitWebView* view);

}  // namespace zavo_crm_lib::shell
