// The watch on a window whose web process ended: the page it loads next must reach the screen. The
// engine can start the new web process, load the page and run it (its scripts run, its commands are
// answered) while the view shows no frame of it, stays on an early one (the page's bare background),
// or shows the ended page's last frame again, for good. From the window's next load on, while the
// view is on the screen, it is looked at once a second and compared with the page as its web process
// renders it (the engine's snapshot). A view that matches a page of more than one colour gets its
// frames, and so does one that shows a second picture of more than one colour (the first may be the
// ended page's last frame) or keeps changing: the watch ends. A view that has stood still for a while
// after the page finished loading is judged on the last snapshot that came back: one that matches it
// shows its page (a plain page may draw later, so a plain match alone ends nothing before then); one
// that does not, or whose snapshot does not come, has its web process ended by the program, and the
// window's own rule for a page end loads the page again; so has one whose page does not finish
// loading within a longer while. The watch judges an empty or stale window, not how the engine draws
// a page.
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
