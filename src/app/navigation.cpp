#include "app/navigation.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "app/guards.hpp"
#include "build_config.hpp"

namespace zavo_crm_lib {

namespace {

constexpr const char* kAboutBlank = "about:blank";

bool is_about_blank(const std::string& text) {
  auto u = parse_url(text);
  return u && u->href() == kAboutBlank;
}

bool no_credentials(const Url& url) { return url.user.empty() && url.password.empty(); }

}  // namespace

bool is_in_app_url(const Url& url) {
  return url.scheme == "https" && (is_crm_origin(url) || url.host == build::kTelegramSigninHost);
}

bool is_local_navigation_url(const Url& url) { return url.scheme == kLocalScheme; }

bool may_open_outside(const Url& url) {
  const std::string& s = url.scheme;
  return (s == "https" || s == "mailto" || s == "tel" || s == "tg") && no_credentials(url);
}

bool is_app_login_query(std::string_view query) {
  if (query.size() != 25 || query.substr(0, 3) != "id=") return false;
  return std::all_of(query.begin() + 3, query.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool is_app_login_url(const Url& url) {
  return is_crm_origin(url) && no_credentials(url) && !url.has_fragment && url.fragment.empty() &&
         url.path == "/auth/app-login" && url.has_query && is_app_login_query(url.query);
}

void open_outside(App& app, const Url& url, bool user_gesture) {
  if (!may_open_outside(url)) return;
  if (carries_attachment(url)) {
    app.page_requests().denials.denied("a mail link that attaches a file", url.href());
    return;
  }
  if (!app.page_requests().launches.admit(user_gesture)) {
    app.page_requests().denials.denied("more links for the system's handlers than the rate allows", url.href());
    return;
  }
  if (auto* opener = app.services().opener) opener->open_in_background(url.href());
}

NavigationDecision on_main_navigation(App& app, const std::string& text, const RequestSource& source) {
  auto url = parse_url(text);
  if (url && (is_in_app_url(*url) || is_local_navigation_url(*url))) return NavigationDecision::Allow;
  if (url && may_open_outside(*url)) {
    if (asked_by_document_or_user(source))
      open_outside(app, *url, source.user_gesture);
    else
      app.page_requests().denials.denied("a link for the system's handlers that neither the page nor the user asked for", text);
  }
  return NavigationDecision::Deny;
}

NavigationDecision allow_local_navigation(const std::string& text) {
  auto url = parse_url(text);
  return url && is_local_navigation_url(*url) ? NavigationDecision::Allow : NavigationDecision::Deny;
}

NavigationDecision allow_signin_navigation(const std::string& text) {
  auto url = parse_url(text);
  if (!url) return NavigationDecision::Deny;
  if (url->href() == kAboutBlank) return NavigationDecision::Allow;
  if (url->scheme != "https") return NavigationDecision::Deny;
  const std::string parent = std::string(".") + build::kGoogleParentDomain;
  const std::string& host = url->host;
  bool in_domain = host == build::kGoogleSigninHost ||
                   (host.size() > parent.size() && host.compare(host.size() - parent.size(), parent.size(), parent) == 0);
  return in_domain ? NavigationDecision::Allow : NavigationDecision::Deny;
}

NavigationDecision on_external_navigation(App& app, const std::string& text, const RequestSource& source) {
  if (is_about_blank(text)) return NavigationDecision::Allow;
  // The engine names no asker for an about:blank window, so the trampoline is made for whichever
  // document asked; what it hands out is judged here, by who moved it: the user, or the main
  // window's own document (the Referer of the navigation has that document's origin). A frame of
  // another host that moves its own trampoline opens nothing.
  RequestSource asker = source;
  auto main_url = app.shell().current_url("main");
  asker.document_uri = main_url.ok() ? *main_url : "";
  asker.opaque_frames_speak_as_document = app.shell().opaque_frames_speak_as_document("main");
  auto url = parse_url(text);
  if (url && asked_by_document_or_user(asker))
    open_outside(app, *url, source.user_gesture);
  else if (url && may_open_outside(*url))
    app.page_requests().denials.denied("a trampoline link that neither the page nor the user asked for", text);
  if (app.shell().has_window("external")) (void)app.shell().destroy("external");
  return NavigationDecision::Deny;
}

WindowSpec google_window_spec(const NewWindowRequest& request) {
  WindowSpec spec;
  spec.label = "google";
  spec.url = kAboutBlank;
  spec.title = "Google";
  spec.x = request.x;
  spec.y = request.y;
  // The popup's own size wins over the size the page asked for.
  spec.width = 520;
  spec.height = 680;
  spec.background_throttling = false;  // the main window's browser settings
  spec.on_navigation = [](const std::string& url) { return allow_signin_navigation(url); };
  spec.on_new_window = [](const NewWindowRequest& r) { return deny_new_window(r); };
  // Only the sign-in host's pages: a document of the page that opened it (its first empty document
  // and "about:blank" carry that page's origin) cannot write a form of its own into it.
  spec.may_show = [](const std::string& uri) {
    return !is_about_blank(uri) && allow_signin_navigation(uri) == NavigationDecision::Allow;
  };
  return spec;
}

WindowSpec external_window_spec(App& app, const NewWindowRequest& request) {
  WindowSpec spec;
  spec.label = "external";
  spec.url = kAboutBlank;
  spec.x = request.x;
  spec.y = request.y;
  if (request.width) spec.width = *request.width;
  if (request.height) spec.height = *request.height;
  spec.visible = false;
  spec.background_throttling = false;  // the main window's browser settings
  spec.unused_lifetime_ms = kTrampolineLifetimeMs;
  spec.on_sourced_navigation = [&app](const std::string& url, const RequestSource& source) {
    return on_external_navigation(app, url, source);
  };
  return spec;
}

NewWindowAnswer handle_new_window(App& app, const NewWindowRequest& request) {
  auto url = parse_url(request.url);
  if (url && url->href() == kAboutBlank) {
    // The trampoline: the engine names no asker for about:blank, so it is made for any document and
    // its navigation is judged instead. The newest request takes the label, so that no page can hold
    // it with a trampoline it never uses (an unused one also goes after its lifetime).
    if (app.shell().has_window("external")) (void)app.shell().destroy("external");
    return NewWindowAnswer{true, [&app, request] { return external_window_spec(app, request); }};
  }
  if (!asked_by_document_or_user(request.source)) {
    app.page_requests().denials.denied("a new window that neither the page nor the user asked for", request.url);
    return NewWindowAnswer{};
  }
  if (url && url->scheme == "https" && url->host == build::kGoogleSigninHost)
    return NewWindowAnswer{true, [request] { return google_window_spec(request); }};
  if (url && is_crm_origin(*url)) {
    if (app.shell().has_window("main")) (void)app.shell().navigate("main", url->href());
    return NewWindowAnswer{};
  }
  if (url) open_outside(app, *url, request.source.user_gesture);
  return NewWindowAnswer{};
}

NewWindowAnswer deny_new_window(const NewWindowRequest&) { return NewWindowAnswer{}; }

}  // namespace zavo_crm_lib
