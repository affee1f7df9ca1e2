// What a page may set off beyond its own window, and how often. A request that would reach outside
// the program (a system handler), make a window or move the main window is followed only when the
// window's own top-level document asked for it or the user did (a click or a key); launches of the
// system's handlers are limited in rate; mail links that would attach files are not handed out;
// denied requests are logged once a minute at most per kind, not once each.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "app/window_shell.hpp"
#include "common/url.hpp"

namespace zavo_crm_lib {

// The user asked (a gesture), or the Referer the engine set has the origin of the window's
// committed top-level document, which is the CRM page or a sign-in page (https). A frame of another
// origin, or a request whose asker the engine does not name, needs the user; so does every request
// while the document holds frames of an opaque origin that send its Referer (the engine names no
// frame, and such a frame's Referer is the document's own).
bool asked_by_document_or_user(const RequestSource& source);

// Whether the engine's credential dialog may be shown: for a proxy, or for the CRM origin itself
// while the window shows a CRM document. A frame of another origin that answers 401 gets nothing.
bool may_ask_credentials(const std::string& document_uri, const std::string& protected_origin, bool for_proxy);

// A mailto: link whose query names an attachment ("attach", "attachment", ... in any case, also
// percent-encoded): mail programs would attach a local file.
bool carries_attachment(const Url& url);

// Launches of the system's handlers in any 10 s: at most 3 that no gesture asked for (a page's own
// script opening the odd link keeps working; a loop does not flood the desktop), and at most 10 with
// a gesture (more than anyone clicks; one click running a loop stops there).
class LaunchLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kWithoutGesture = 3;
  static constexpr std::size_t kWithGesture = 10;
  static constexpr std::chrono::seconds kSpan{10};

  // True when the launch may go ahead (and it is counted); false when over the limit.
  bool admit(bool user_gesture, Clock::time_point now = Clock::now());

 private:
  std::mutex mutex_;
  std::deque<Clock::time_point> without_gesture_, with_gesture_;
};

// Logs a denied request: the first of its kind, then at most one line a minute per kind with the
// number denied since. Only the target's origin (or scheme) is logged, never the whole URL.
class DenialLog {
 public:
  using Clock = std::chrono::steady_clock;
  // True when a line was written.
  bool denied(const std::string& kind, const std::string& url, Clock::time_point now = Clock::now());

 private:
  struct Entry {
    Clock::time_point logged;
    std::size_t unlogged = 0;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> kinds_;
};

struct PageRequestGate {
  LaunchLimiter launches;
  DenialLog denials;
};

}  // namespace zavo_crm_lib
