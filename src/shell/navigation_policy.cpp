// How the window shell applies a window's navigation and new-window rules to WebKit's requests.
//
// WebKit asks for a navigation's policy before it starts, but does not say there whether the
// navigation is the top frame's or a frame's inside the page; it says so only when the response
// arrives. A window whose rule judges top-level navigations only (the window "main") therefore lets
// http and https navigations start and judges them at the top frame's response, where a refusal
// stops the load before anything of it is shown; frames of the page load in place. Documents that
// only a page can make (about:blank, about:srcdoc, data:) load without asking: as a frame they
// belong to their page, and as a top-level document they carry no origin that any rule or
// permission accepts. Other schemes (mailto, tel, ...) never load in a view and are judged at once.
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

gboolean judge(GtkShell::Window* w, WebKitPolicyDecision* decision, const char* uri) {
  if (w->spec.on_navigation(uri ? uri : "") == NavigationDecision::Allow) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!w->spec.on_navigation) return FALSE;
  const bool top_level_only = w->spec.navigation_rule_top_level_only;

  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri) uri = "";
    if (top_level_only && (is_page_made_document(uri) || is_network_navigation(uri))) return FALSE;
    return judge(w, decision, uri);
  }

  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE && top_level_only) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
    const char* uri = webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response_decision));
    if (!uri || !is_network_navigation(uri)) return FALSE;
    return judge(w, decision, uri);
  }
  return FALSE;
}

gboolean GtkShell::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  // A top-level navigation that failed before its response was never judged: judge it now, so that
  // an unreachable address of another host is handed over as before instead of leaving an error
  // page in the window. Loads that a decision stopped are not judged twice.
  auto* w = static_cast<Window*>(data);
  if (!w->spec.on_navigation || !w->spec.navigation_rule_top_level_only || !uri) return FALSE;
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) || !is_network_navigation(uri))
    return FALSE;
  return w->spec.on_navigation(uri) == NavigationDecision::Deny ? TRUE : FALSE;
}

GtkWidget* GtkShell::on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!w->spec.on_new_window) return nullptr;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // window.open() without a URL (or with "") opens about:blank, as in browsers; WebKit hands such a
  // request over with an empty URI.
  const std::string url = uri && *uri ? uri : "about:blank";
  NewWindowAnswer answer = w->spec.on_new_window(NewWindowRequest{url, w->label});
  if (!answer.allow || !answer.make_spec) return nullptr;
  WindowSpec spec = answer.make_spec();
  spec.url.clear();  // the web view loads the request itself
  WebKitWebView* created = nullptr;
  auto status = w->shell->build_window(std::move(spec), view, &created);
  if (!status.ok()) {
    logger()->warn("popup not opened: {}", status.error());
    return nullptr;
  }
  return GTK_WIDGET(created);
}

}  // namespace zavo_crm_lib::shell
