// The shell's record of one window: its widgets, its rules and what the page listens to. Shared by
// the files that make up the window shell; not part of its interface.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "app/picture_match.hpp"
#include "app/window_state_file.hpp"
#include "shell/gtk_shell.hpp"

namespace zavo_crm_lib::shell {

struct GtkShell::Window {
  GtkShell* shell = nullptr;
  std::string label;
  WindowSpec spec;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::multiset<std::string> listened;  // events the current page listens to
  std::string committed_uri;             // the URI of the last page committed in the view
  // Frames of the committed page holding a document of an opaque origin that sends the page's
  // Referer, by frame id (the page channel module tells them); emptied at each commit.
  std::set<std::uint64_t> opaque_frames;
  bool fullscreen = false;
  bool maximized = false;
  bool offscreen = false;
  bool popup = false;
  GtkWidget* view_holder = nullptr;  // keeps a view that waits for its page unmapped
  bool view_waits_for_page = false;  // the view is not mapped yet
  bool view_shows_at_commit = false;  // ... and is mapped when the first document commits, not later
  guint view_deadline = 0;           // the timer that maps a waiting view at the latest
  guint lifetime_timer = 0;          // the timer that ends an unused popup (spec.unused_lifetime_ms)
  // After its web process ended, the view is watched from its next load until it shows its page
  // (picture_watch.hpp): the timer that looks, the looks since the load was asked and since the
  // page finished loading (-1: not yet), the view's last grid and how many looks it stayed so, and
  // the count of the watches made (a snapshot's answer for an earlier watch is dropped); whether the
  // last snapshot that came back showed the page as the view showed it, and the look that asked the
  // one still on its way (cancelled when the watch ends); the first picture of more than one colour
  // the view showed.
  bool picture_after_end = false;
  guint picture_timer = 0;
  int picture_looks = 0;
  int picture_looks_loaded = -1;
  PictureGrid picture_last;
  int picture_unchanged = 0;
  bool picture_snapshot_pending = false;
  int picture_snapshot_asked = 0;
  bool picture_page_matches = false;
  PictureGrid picture_first_drawn;
  unsigned picture_watch_count = 0;
  GCancellable* picture_cancel = nullptr;
  std::string opener_label;          // the window whose page opened this popup; empty for others
  bool navigation_gesture = false;   // the current top-level navigation came from a user gesture
  std::string redirect_to_other_scheme;  // a redirect of the current navigation the engine will fail
  std::optional<WindowGeometry> normal;  // last size and position while neither maximised nor full screen
};

inline constexpr const char* kLocalHost = "localhost";

inline Error no_window(const std::string& label) { return err("window not found: " + label); }

// The Referer the engine set for a request (the asking document's URL or origin), or "" for none.
inline std::string request_referrer(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
  const char* value = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  return value ? value : "";
}

}  // namespace zavo_crm_lib::shell
