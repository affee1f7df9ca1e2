// What the program's decision code may ask of the window shell. The GTK/WebKitGTK shell implements
// it (src/shell); tests use a fake. Every operation may be called from any thread: the shell carries it
// to the main thread and waits for its answer. Failures come back as texts.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/json_read.hpp"
#include "common/result.hpp"

namespace zavo_crm_lib {

// What a navigation or new-window handler answers.
enum class NavigationDecision { Allow, Deny };

// What the engine says about who asked for a navigation or a new window.
struct RequestSource {
  bool user_gesture = false;  // it came from the user's click or key
  // The Referer the engine set for the request: the asking document's URL or origin. The engine sets
  // none for targets outside http(s) (about:blank, mailto:, ...) and where the page's referrer policy
  // withholds it; a page can withhold it but never forge it.
  std::string referrer;
  std::string document_uri;  // the window's last committed top-level URI
  // The committed document holds frames of an opaque origin whose requests carry its Referer: that
  // Referer then names no asker (see opaque_frame_speaks_as_page).
  bool opaque_frames_speak_as_document = false;
};

struct NewWindowRequest {
  std::string url;          // the URL the page asked to open
  std::string opener_label; // label of the window whose page asked
  // The window features that came with the request (logical units); none when the page gave none.
  std::optional<double> x, y, width, height;
  RequestSource source;
};

// Answer to a new-window request: deny it, or let the shell build a window from `spec` related to
// the opener (window.opener keeps working in it).
struct WindowSpec;
struct NewWindowAnswer {
  bool allow = false;
  std::function<WindowSpec()> make_spec;  // used only when allow is set
};

struct WindowSpec {
  std::string label;
  std::string url;  // an absolute URL, or a local page path such as "index.html?view=settings"
  std::string title;
  double width = 800, height = 600;          // inner size, logical units
  double min_width = 0, min_height = 0;      // smallest inner size; 0 for none
  std::optional<double> x, y;                // outer position, logical units; none: the shell places it
  bool visible = true;
  bool maximized = false;                    // shown maximised from the start
  bool dark_theme = false;
  bool centered = false;
  std::optional<std::string> background;     // "#212121" for window and web view
  // The web view's colour behind a page that paints no background of its own, when it differs
  // from `background` (which the window keeps while its view waits for its page).
  std::optional<std::string> page_background;
  // The window's frame (with the window manager's title bar) is brought inside the monitor's work
  // area once the window manager has framed it: the window is made smaller (not below its minimum)
  // and centred. A window moved or resized after that is left alone.
  bool frame_fits_work_area = false;
  bool background_throttling = true;         // false: no timer throttling of the page
  // The label of a window whose web process this window's page shares (a related view), so that no
  // process is started for it; empty, or no window of that label: a process of its own.
  std::string related_to;
  // false: the window does not keep the program running (a hidden helper window that lives as long
  // as the program); the program ends when the last of the other windows is closed.
  bool keeps_program_running = true;
  std::string init_script;                   // top frame only, at document start
  std::function<NavigationDecision(const std::string& url)> on_navigation;
  // When set, judges the window's navigations in place of `on_navigation`, also told who asked.
  std::function<NavigationDecision(const std::string& url, const RequestSource& source)> on_sourced_navigation;
  // true: `on_navigation` judges the top frame's navigations only, and the page's frames load in
  // place. false: it judges every navigation of the view, frames included.
  bool navigation_rule_top_level_only = false;
  std::function<NewWindowAnswer(const NewWindowRequest&)> on_new_window;
  // When set, the window is destroyed as soon as its view shows a URI that this refuses: another
  // document wrote into it, or it was moved somewhere its rule does not go.
  std::function<bool(const std::string& uri)> may_show;
  // A popup with this set is destroyed when it is still there this long after it was made (ms; 0:
  // never), or when the document that opened it is replaced.
  int unused_lifetime_ms = 0;
  // Window events: "close-requested" (return true to prevent the close), "destroyed", "focus",
  // "page-committed" (a document of the window committed).
  std::function<bool(const std::string& event)> on_event;
  // The window's web process has ended (a crash, the system's memory killer, an end asked for by the
  // program); `reason` says which. The window and its view remain, showing the page's last frame,
  // until the handler loads a page again or destroys the window; meanwhile `current_url` names the
  // page the view last committed. Called on the main thread, once the engine has told every view of
  // the process.
  std::function<void(const std::string& reason)> on_web_process_ended;
};

struct Monitor {
  int work_x = 0, work_y = 0, work_width = 0, work_height = 0;  // physical pixels
  double scale = 1.0;
};

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  virtual Status create_window(WindowSpec spec) = 0;
  virtual bool has_window(const std::string& label) = 0;
  virtual Status show(const std::string& label) = 0;
  virtual Status hide(const std::string& label) = 0;
  virtual Status focus(const std::string& label) = 0;
  virtual Status unminimize(const std::string& label) = 0;
  virtual Status maximize(const std::string& label) = 0;
  virtual Result<bool> is_visible(const std::string& label) = 0;
  virtual Result<bool> is_fullscreen(const std::string& label) = 0;
  virtual Status set_fullscreen(const std::string& label, bool on) = 0;
  virtual Status navigate(const std::string& label, const std::string& url) = 0;
  virtual Result<std::string> current_url(const std::string& label) = 0;
  // Whether the window's committed document holds frames of an opaque origin that send its Referer.
  virtual bool opaque_frames_speak_as_document(const std::string& /*label*/) { return false; }
  virtual Status eval_script(const std::string& label, const std::string& script) = 0;
  virtual Status destroy(const std::string& label) = 0;
  // Ends the web process of the window's page (and of every window that shares it); the window
  // stays. Its `on_web_process_ended` and theirs are called as for any other end.
  virtual Status end_web_process(const std::string& label) = 0;
  virtual Status set_size(const std::string& label, double width, double height) = 0;
  virtual Status center(const std::string& label) = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
  // Broadcast an event to every page listening for it.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  // The same for a payload whose members must reach the page in the order they were written.
  virtual void emit_ordered(const std::string& event, const OrderedJson& payload) {
    emit(event, Json::parse(payload.dump()));
  }
  // Ends the event loop; the process exits with `code`.
  virtual void exit(int code) = 0;
  // The absolute URL of a local page path ("index.html" -> "zavo://localhost/index.html").
  virtual std::string local_url(const std::string& path) const = 0;
};

}  // namespace zavo_crm_lib
