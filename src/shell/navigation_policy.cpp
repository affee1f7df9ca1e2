// How the window shell applies a window's navigation and new-window rules to WebKit's requests.
//
// WebKit asks for a navigation's policy before it starts, but does not say there whether the
// navigation is the top frame's or a frame's inside the page; it says so only when the response
// arrives. A window whose rule judges top-level navigations only (the window "main") therefore lets
// http and https navigations start and judges them at the top frame's response, where a refusal
// stops the load before anything of it is shown; frames of the page load in place. Documents that
// only a page can make (about:blank, about:srcdoc, data:) load without asking: as a frame they
// belong to their page, and as a top-level document they carry no origin that any rule or
// permission accepts. blob: documents are made by a page too and load in place as frames; as the
// top-level document they are judged at their response like a network navigation. Other schemes
// (mailto, tel, ...) never load in a view and are judged at once.
//
// Each rule is told who asked (the gesture flag and the Referer the engine set) where it wants to
// know. The response of a top-level navigation carries no gesture flag: the flag of the navigation
// that led to it is kept until then.
#include <cstring>

#include "common/logging.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/gtk_shell_window.hpp"

namespace zavo_crm_lib::shell {

namespace {

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

bool is_page_made_document(const char* uri) {
  return std::strcmp(uri, "about:blank") == 0 || starts_with(uri, "about:srcdoc") || starts_with(uri, "data:");
}

bool is_network_navigation(const char* uri) { return starts_with(uri, "https:") || starts_with(uri, "http:"); }

bool is_blob(const char* uri) { return starts_with(uri, "blob:"); }

RequestSource source_of(GtkShell::Window* w, WebKitURIRequest* request, bool user_gesture) {
  return RequestSource{user_gesture, request_referrer(request), w->committed_uri, !w->opaque_frames.empty()};
}

// A top-level navigation of the window, judged at its response or its failure: the engine lets only
// the window's own document, a user's gesture or the program start one (a frame of another origin
// cannot move the top frame without the user), so it counts as asked by the window's document.
RequestSource top_level_source(GtkShell::Window* w) {
  return RequestSource{w->navigation_gesture, w->committed_uri, w->committed_uri};
}

bool has_rule(GtkShell::Window* w) { return w->spec.on_sourced_navigation || w->spec.on_navigation; }

NavigationDecision decide(GtkShell::Window* w, const char* uri, const RequestSource& source) {
  const std::string url = uri ? uri : "";
  return w->spec.on_sourced_navigation ? w->spec.on_sourced_navigation(url, source) : w->spec.on_navigation(url);
}

gboolean judge(GtkShell::Window* w, WebKitPolicyDecision* decision, const char* uri, const RequestSource& source) {
  if (decide(w, uri, source) == NavigationDecision::Allow) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!has_rule(w)) return FALSE;
  const bool top_level_only = w->spec.navigation_rule_top_level_only;

  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (!uri) uri = "";
    const bool gesture = webkit_navigation_action_is_user_gesture(action);
    const bool redirect = webkit_navigation_action_is_redirect(action);
    // A redirect to another scheme: the engine does not follow it and fails the load; a top frame's
    // failure is judged in on_load_failed, a frame's stays inside the frame.
    if (top_level_only && redirect && !is_network_navigation(uri)) {
      w->redirect_to_other_scheme = uri;
      return FALSE;
    }
    if (top_level_only && (is_page_made_document(uri) || is_network_navigation(uri) || is_blob(uri))) {
      if (!redirect) w->navigation_gesture = gesture;
      return FALSE;
    }
    return judge(w, decision, uri, source_of(w, request, gesture));
  }

  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE && top_level_only) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
    const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response_decision));
    if (!uri || !(is_network_navigation(uri) || is_blob(uri))) return FALSE;
    return judge(w, decision, uri, top_level_source(w));
  }
  return FALSE;
}

gboolean GtkShell::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  // A top-level navigation that failed before its response was never judged: judge it now, so that
  // an unreachable address of another host is handed over as before instead of leaving an error
  // page in the window. Loads that a decision stopped are not judged twice.
  auto* w = static_cast<Window*>(data);
  if (!has_rule(w) || !w->spec.navigation_rule_top_level_only || !uri) return FALSE;
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
    return FALSE;
  // A redirect to a scheme the engine does not load (a CRM link that ends in a tg: or mailto: link)
  // fails here without a policy question: it is judged like a link of that scheme, and the window
  // keeps the page it had instead of the engine's error page.
  if (!is_network_navigation(uri)) {
    if (w->redirect_to_other_scheme != uri) return FALSE;
    w->redirect_to_other_scheme.clear();
    (void)decide(w, uri, top_level_source(w));
    return TRUE;
  }
  return decide(w, uri, top_level_source(w)) == NavigationDecision::Deny ? TRUE : FALSE;
}

GtkWidget* GtkShell::on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!w->spec.on_new_window) return nullptr;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // window.open() without a URL (or with "") opens about:blank, as in browsers; WebKit hands such a
  // request over with an empty URI.
  const std::string url = uri && *uri ? uri : "about:blank";
  NewWindowRequest request{url, w->label};
  request.source = source_of(w, webkit_navigation_action_get_request(action), webkit_navigation_action_is_user_gesture(action));
  NewWindowAnswer answer = w->spec.on_new_window(request);
  if (!answer.allow || !answer.make_spec) return nullptr;
  WindowSpec spec = answer.make_spec();
  spec.url.clear();  // the web view loads the request itself
  WebKitWebView* created = nullptr;
  const std::string label = spec.label;
  auto status = w->shell->build_window(std::move(spec), view, &created);
  if (!status.ok()) {
    logger()->warn("popup not opened: {}", status.error());
    return nullptr;
  }
  if (Window* popup = w->shell->find(label)) popup->opener_label = w->label;
  return GTK_WIDGET(created);
}

}  // namespace zavo_crm_lib::shell
