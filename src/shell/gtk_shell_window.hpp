// The shell's record of one window: its widgets, its rules and what the page listens to. Shared by
// the files that make up the window shell; not part of its interface.
#pragma once

#include <optional>
#include <set>
#include <string>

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
  bool fullscreen = false;
  bool maximized = false;
  bool offscreen = false;
  bool popup = false;
  GtkWidget* view_holder = nullptr;  // keeps a view that waits for its page unmapped
  bool view_waits_for_page = false;  // the view is not mapped yet
  bool view_shows_at_commit = false;  // ... and is mapped when the first document commits, not later
  guint view_deadline = 0;           // the timer that maps a waiting view at the latest
  guint lifetime_timer = 0;          // the timer that ends an unused popup (spec.unused_lifetime_ms)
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
