// Which pages each window may show, what opens in the system browser, and the new-window rules:
// the window "main" keeps to the CRM origin, the Telegram sign-in host and the local pages; the
// Google sign-in runs in the popup "google"; "about:blank" popups become the hidden trampoline
// "external"; every other link goes to the system browser when it may.
#pragma once

#include <string>
#include <string_view>

#include "app/window_shell.hpp"
#include "common/url.hpp"

namespace zavo_crm_lib {

class App;

// May stay inside the window "main": https on the CRM origin or on the Telegram sign-in host.
bool is_in_app_url(const Url& url);
// A local page for navigation: the shell's own local scheme (the shell has no other form of it).
bool is_local_navigation_url(const Url& url);
// https, mailto, tel or tg, with no user name and no password.
bool may_open_outside(const Url& url);
// The CRM's app-login link: "https://<crm>/auth/app-login?id=<22 characters>", nothing more.
bool is_app_login_url(const Url& url);
// "id=" followed by exactly 22 ASCII letters, digits, "-" or "_".
bool is_app_login_query(std::string_view query);
// Hands the URL's normalised text to the system browser when may_open_outside allows, without
// waiting for it; a failure of the opener is dropped. A mailto: link that would attach a file is not
// handed out, nor a launch over the rate limit (a gesture counts against the wider one).
void open_outside(App& app, const Url& url, bool user_gesture = true);

// How long the hidden trampoline "external" waits for its first real navigation before it is
// destroyed, so that the label is free again.
inline constexpr int kTrampolineLifetimeMs = 5000;

// The main window's rules, told who asked. A request that would open something outside, make a
// window or move "main" is followed only when asked_by_document_or_user holds; otherwise it is
// denied and logged.
NavigationDecision on_main_navigation(App& app, const std::string& url, const RequestSource& source);
NavigationDecision allow_local_navigation(const std::string& url);
NavigationDecision allow_signin_navigation(const std::string& url);
// The trampoline's rule: about:blank stays; its first other navigation closes it and is handed
// outside only when the user or the main window's own document moved it there.
NavigationDecision on_external_navigation(App& app, const std::string& url, const RequestSource& source);
NewWindowAnswer handle_new_window(App& app, const NewWindowRequest& request);
NewWindowAnswer deny_new_window(const NewWindowRequest& request);

// The two windows that handle_new_window builds.
WindowSpec google_window_spec(const NewWindowRequest& request);
WindowSpec external_window_spec(App& app, const NewWindowRequest& request);

}  // namespace zavo_crm_lib
