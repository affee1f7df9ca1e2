#include "shell/gtk_shell.hpp"

#include <cstring>

#include <libsoup/soup.h>
#include <sodium.h>

#include "common/logging.hpp"
#include "app/window_state_file.hpp"
#include "common/url.hpp"
#include "shell/ipc_script.hpp"
#include "shell/main_thread.hpp"

namespace zavo_crm_lib::shell {

struct GtkShell::Window {
  GtkShell* shell = nullptr;
  std::string label;
  WindowSpec spec;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::multiset<std::string> listened;  // events the current page listens to
  bool fullscreen = false;
  bool maximized = false;
  bool offscreen = false;
  bool popup = false;
  std::optional<WindowGeometry> normal;  // last size and position while neither maximised nor full screen
};

namespace {

constexpr const char* kLocalHost = "localhost";

Error no_window(const std::string& label) { return err("window not found: " + label); }

bool parse_colour(const std::string& text, GdkRGBA* out) { return gdk_rgba_parse(out, text.c_str()); }

void apply_background(GtkWidget* window, const std::string& colour) {
  auto* provider = gtk_css_provider_new();
  std::string css = "window { background-color: " + colour + "; }";
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

void reply_text(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& text) {
  JSCValue* v = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(reply, v);
  g_object_unref(v);
}

void reply_json(WebKitScriptMessageReply* reply, JSCContext* context, bool ok, const Json& value) {
  Json envelope = {{"ok", ok}, {"value", value}};
  reply_text(reply, context, envelope.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// A command's reply; a record whose member order matters goes out as its own ordered text.
void reply_command(WebKitScriptMessageReply* reply, JSCContext* context, const Reply& r) {
  if (r.ordered_text.empty()) return reply_json(reply, context, r.ok, r.value);
  reply_text(reply, context, std::string(r.ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"value\":") +
                                 r.ordered_text + "}");
}

}  // namespace

GtkShell::GtkShell(GtkApplication* application, const AppContext& context, std::span<const EmbeddedAsset> assets)
    : application_(application), context_(context), assets_(assets) {
  secret_ = make_ipc_secret();
  ipc_script_ = ipc_script(secret_);

  const char* data_home = g_get_user_data_dir();
  std::string base = std::string(data_home) + "/" + context_.identifier + "/webview";
  auto* manager = webkit_website_data_manager_new("base-data-directory", (base + "/data").c_str(),
                                                  "base-cache-directory", (base + "/cache").c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                               (base + "/cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  g_object_unref(manager);

  webkit_web_context_register_uri_scheme(web_context_, "zavo", &GtkShell::serve_scheme, this, nullptr);
  auto* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, "zavo");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "zavo");
}

GtkShell::~GtkShell() {
  windows_.clear();
  if (web_context_) g_object_unref(web_context_);
}

void GtkShell::set_dispatcher(App* app, CommandTable table) {
  app_ = app;
  table_ = std::move(table);
}

std::string GtkShell::local_url(const std::string& path) const {
  std::string p = path;
  while (!p.empty() && p.front() == '/') p.erase(p.begin());
  return std::string("zavo://") + kLocalHost + "/" + p;
}

GtkShell::Window* GtkShell::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

GtkShell::Window* GtkShell::find_by_view(WebKitWebView* view) {
  for (auto& [_, w] : windows_)
    if (w->view == view) return w.get();
  return nullptr;
}

GtkWindow* GtkShell::gtk_window(const std::string& label) {
  return run_on_main([&]() -> GtkWindow* {
    auto* w = find(label);
    return w ? GTK_WINDOW(w->window) : nullptr;
  });
}

void GtkShell::serve_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkShell*>(data);
  auto url = parse_url(webkit_uri_scheme_request_get_uri(request));
  std::optional<ServedAsset> asset;
  if (url && url->host == kLocalHost && !url->port)
    asset = serve_asset(self->assets_, url->path, self->context_.csp);
  if (!asset) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto size = static_cast<gint64>(asset->body.size());
  GBytes* bytes = g_bytes_new(asset->body.data(), asset->body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (asset->csp) soup_message_headers_append(headers, "Content-Security-Policy", asset->csp->c_str());
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

WebKitWebView* GtkShell::build_view(const WindowSpec& spec, WebKitWebView* related) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  auto add_script = [&](const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  };
  add_script(ipc_script_);
  if (!spec.init_script.empty()) add_script(spec.init_script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  // Hidden windows (receipts, the trampoline) are never composited on screen: drawing them without
  // the GPU path spares each one the GL set-up of its web process and makes the canvas read-back of a
  // rendered receipt cheaper.
  if (!spec.visible)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  WebKitWebView* view;
  if (related) {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", ucm,
                                        "settings", settings, nullptr));
  } else {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager",
                                        ucm, "settings", settings, nullptr));
  }
  g_object_unref(settings);
  g_object_unref(ucm);
  if (spec.background) {
    GdkRGBA rgba;
    if (parse_colour(*spec.background, &rgba)) webkit_web_view_set_background_color(view, &rgba);
  }
  return view;
}

Status GtkShell::build_window(WindowSpec spec, WebKitWebView* related, WebKitWebView** out_view) {
  if (spec.label.empty()) return err("a window needs a label");
  if (find(spec.label)) return err("a window with the label `" + spec.label + "` already exists");

  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  w->shell = this;
  w->label = spec.label;
  w->offscreen = !spec.visible;

  WebKitWebView* view = build_view(spec, related);
  w->view = view;
  WebKitUserContentManager* ucm = webkit_web_view_get_user_content_manager(view);
  g_signal_connect(ucm, "script-message-with-reply-received::zavo", G_CALLBACK(&GtkShell::on_message_signal), w);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "zavo", nullptr);

  // Hidden windows render off screen: their pages still lay out and paint at the window's size.
  GtkWidget* window = w->offscreen ? gtk_offscreen_window_new() : gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w->window = window;
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(spec.width), static_cast<int>(spec.height));
  if (w->offscreen) gtk_widget_set_size_request(GTK_WIDGET(view), static_cast<int>(spec.width), static_cast<int>(spec.height));
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(spec.min_width);
    geometry.min_height = static_cast<int>(spec.min_height);
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (spec.centered) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  if (spec.x && spec.y) gtk_window_move(GTK_WINDOW(window), static_cast<int>(*spec.x), static_cast<int>(*spec.y));
  if (main_window_state_filter(spec.label) && !window_state_file_.empty()) {
    if (auto g = load_window_state(window_state_file_)) {
      gtk_window_set_default_size(GTK_WINDOW(window), g->width, g->height);
      gtk_window_move(GTK_WINDOW(window), g->x, g->y);
      w->normal = g;
    }
    g_signal_connect(window, "configure-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventConfigure*, gpointer data) -> gboolean {
                       auto* w = static_cast<Window*>(data);
                       if (!w->maximized && !w->fullscreen) {
                         WindowGeometry g;
                         gtk_window_get_position(GTK_WINDOW(widget), &g.x, &g.y);
                         gtk_window_get_size(GTK_WINDOW(widget), &g.width, &g.height);
                         w->normal = g;
                       }
                       return FALSE;
                     }),
                     w);
  }
  if (spec.dark_theme) g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  if (spec.background) apply_background(window, *spec.background);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_application_add_window(application_, GTK_WINDOW(window));

  g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* w = static_cast<Window*>(data);
                     if (w->spec.on_event && w->spec.on_event("close-requested")) return TRUE;
                     return FALSE;
                   }),
                   w);
  g_signal_connect(window, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer data) -> gboolean {
                     auto* w = static_cast<Window*>(data);
                     w->fullscreen = (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                     w->maximized = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
                     return FALSE;
                   }),
                   w);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     auto* w = static_cast<Window*>(data);
                     if (w->spec.on_event) w->spec.on_event("focus");
                     return FALSE;
                   }),
                   w);
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     auto* shell = w->shell;
                     std::string label = w->label;
                     if (main_window_state_filter(label) && w->normal && !shell->window_state_file_.empty())
                       (void)zavo_crm_lib::save_window_state(shell->window_state_file_, *w->normal);
                     auto on_event = w->spec.on_event;
                     w->view = nullptr;
                     // The record goes once GTK has finished with the widget.
                     post_to_main([shell, label]() {
                       auto it = shell->windows_.find(label);
                       if (it != shell->windows_.end() && it->second->view == nullptr) shell->windows_.erase(it);
                     });
                     if (on_event) on_event("destroyed");
                   }),
                   w);
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     if (w->window) gtk_widget_destroy(w->window);
                   }),
                   w);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), w);
  g_signal_connect(view, "create", G_CALLBACK(&GtkShell::on_create), w);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     // A new document starts without listeners.
                     if (event == WEBKIT_LOAD_COMMITTED) static_cast<Window*>(data)->listened.clear();
                   }),
                   w);
  g_signal_connect(view, "ready-to-show", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     if (!w->window) return;
                     if (w->popup) {
                       // The page's requested position applies; its requested size only where the
                       // window has no size of its own (the hidden trampoline).
                       GdkRectangle g{};
                       webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(w->view), &g);
                       if (g.x != 0 || g.y != 0) gtk_window_move(GTK_WINDOW(w->window), g.x, g.y);
                       if (!w->spec.visible && g.width > 0 && g.height > 0)
                         gtk_window_resize(GTK_WINDOW(w->window), g.width, g.height);
                     }
                     if (w->spec.visible) gtk_widget_show_all(w->window);
                   }),
                   w);

  w->popup = related != nullptr;
  w->spec = std::move(spec);
  windows_[w->label] = std::move(owned);

  if (!w->spec.url.empty()) {
    std::string url = w->spec.url.find("://") == std::string::npos ? local_url(w->spec.url) : w->spec.url;
    webkit_web_view_load_uri(view, url.c_str());
  }
  if (related) {
    gtk_widget_show(GTK_WIDGET(view));  // shown on ready-to-show
  } else if (w->spec.visible || w->offscreen) {
    gtk_widget_show_all(window);
  }
  if (out_view) *out_view = view;
  return {};
}

Status GtkShell::create_window(WindowSpec spec) {
  return run_on_main([&]() { return build_window(std::move(spec), nullptr, nullptr); });
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  if (!w->spec.on_navigation) return FALSE;
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (w->spec.on_navigation(uri ? uri : "") == NavigationDecision::Allow) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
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

gboolean GtkShell::on_message_signal(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                     gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->shell->on_message(w, value, reply);
  return TRUE;
}

void GtkShell::on_message(Window* w, JSCValue* value, WebKitScriptMessageReply* reply) {
  JSCContext* js = jsc_value_get_context(value);
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "Forbidden");
    return;
  }
  char* raw = jsc_value_to_string(value);
  std::string text(raw ? raw : "");
  g_free(raw);
  auto parsed = parse_json(text, 256);
  if (!parsed.ok() || !parsed->is_object()) {
    webkit_script_message_reply_return_error_message(reply, "Forbidden");
    return;
  }
  Json msg = std::move(parsed.value());
  auto s = msg.find("s");
  // Messages without the secret come from a sub-frame or a foreign script: dropped.
  if (secret_.empty() || s == msg.end() || !s->is_string() ||
      s->get<std::string>().size() != secret_.size() ||
      sodium_memcmp(s->get<std::string>().data(), secret_.data(), secret_.size()) != 0) {
    webkit_script_message_reply_return_error_message(reply, "Forbidden");
    return;
  }
  auto c = msg.find("cmd");
  if (c == msg.end() || !c->is_string()) {
    reply_json(reply, js, false, "invalid command name");
    return;
  }
  std::string cmd = c->get<std::string>();
  // Moved, not copied: a receipt's pixels are a million-element array.
  Json args = Json::object();
  if (auto a = msg.find("args"); a != msg.end()) args = std::move(*a);

  Caller caller;
  caller.label = w->label;
  const char* uri = w->view ? webkit_web_view_get_uri(w->view) : nullptr;
  if (uri) caller.url = std::string(uri);
  else caller.url = err("the window's URL is not available");

  auto allowed = check_permission(cmd, caller.label, caller.url);
  if (!allowed.ok()) {
    reply_json(reply, js, false, allowed.error());
    return;
  }
  if (cmd == "plugin:event|listen" || cmd == "plugin:event|unlisten") {
    auto e = args.find("event");
    if (e == args.end() || !e->is_string()) {
      reply_json(reply, js, false, "invalid args `event` for command `" + cmd.substr(13) + "`: expected a string");
      return;
    }
    if (cmd == "plugin:event|listen") {
      w->listened.insert(e->get<std::string>());
    } else {
      auto it = w->listened.find(e->get<std::string>());
      if (it != w->listened.end()) w->listened.erase(it);
    }
    reply_json(reply, js, true, args.value("handler", Json(nullptr)));
    return;
  }
  if (cmd == "plugin:window|show") {
    if (w->window && !w->offscreen) gtk_widget_show_all(w->window);
    reply_json(reply, js, true, nullptr);
    return;
  }
  if (!app_) {
    reply_json(reply, js, false, "Command " + cmd + " not found");
    return;
  }
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  Call call{cmd, std::move(args), std::move(caller), app_};
  bool handled = invoke_handler(*app_, table_, std::move(call), [reply, js](Reply r) {
    post_to_main([reply, js, r = std::move(r)]() {
      reply_command(reply, js, r);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  });
  if (!handled) {
    reply_json(reply, js, false, "Command " + cmd + " not found");
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  }
}

bool GtkShell::has_window(const std::string& label) {
  return run_on_main([&]() { return find(label) != nullptr; });
}

Status GtkShell::show(const std::string& label) {
  return run_on_main([&]() -> Status {
    auto* w = find(label);
    if (!w) return no_window(label);
    if (!w->offscreen) gtk_widget_show_all(w->window);
    return {};
  });
}

Status GtkShell::hide(const std::string& label) {
  return run_on_main([&]() -> Status {
    auto* w = find(label);
    if (!w) return no_window(label);
    if (!w->offscreen) gtk_widget_hide(w->window);
    return {};
  });
}

Status GtkShell::focus(const std::string& label) {
  return run_on_main([&]() -> Status {
    auto* w = find(label);
    if (!w) return no_window(label);
    if (!w->offscreen) gtk_window_present(GTK_WINDOW(w->window));
    return {};
  });
}

Status GtkShell::unminimize(const std::string& label) {
  return run_on_main([&]() -> Status {
    auto* w = find(label);
    if (!w) return no_window(label);
    gtk_window_deiconify(GTK_WINDOW(w->window));
    return {};
  });
}

Status GtkShell::maximize(const std::string& label) {
  return run_on_main([&]() -> Status {
    auto* w = find(label);
    if (!w) return no_window(label);
    gtk_window_maximize(GTK_WINDOW(w->window));
    return {};
  });
}

Result<bool> GtkShell::is_visible(const std::string& label) {
  return run_on_main([&]() -> Result<bool> {
    auto* w = find(label);
    if (!w) return no_window(label);
    return !w->offscreen && gtk_widget_get_visible(w->window);
  });
}

Result<bool> GtkShell::is_fullscreen(const std::string& label) {
  return run_on_main([&]() -> Result<bool> {
    auto* w = find(label);
    if (!w) return no_window(label);
    return w->fullscreen;
  });
}

Status GtkShell::set_fullscreen(const std::string& label, bool on) {
  return run_on_main([&]() -> Status {
    auto* w = find(label);
    if (!w) return no_window(label);
    if (on) gtk_window_fullscreen(GTK_WINDOW(w->window));
    else gtk_window_unfullscreen(GTK_WINDOW(w->window));
    // Record the request at once: the window manager confirms it later.
    w->fullscreen = on;
    return {};
  });
}

Status GtkShell::navigate(const std::string& label, const std::string& url) {
  return run_on_main([&]() -> Status {
    auto* w = find(label);
    if (!w || !w->view) return no_window(label);
    std::string target = url.find("://") == std::string::npos ? local_url(url) : url;
    webkit_web_view_load_uri(w->view, target.c_str());
    return {};
  });
}

Result<std::string> GtkShell::current_url(const std::string& label) {
  return run_on_main([&]() -> Result<std::string> {
    auto* w = find(label);
    if (!w || !w->view) return no_window(label);
    const char* uri = webkit_web_view_get_uri(w->view);
    if (!uri) return err("the window's URL is not available");
    return std::string(uri);
  });
}

Status GtkShell::eval_script(const std::string& label, const std::string& script) {
  return run_on_main([&]() -> Status {
    auto* w = find(label);
    if (!w || !w->view) return no_window(label);
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
  });
}

Status GtkShell::destroy(const std::string& label) {
  return run_on_main([&]() -> Status {
    auto* w = find(label);
    if (!w) return no_window(label);
    if (w->window) gtk_widget_destroy(w->window);
    return {};
  });
}

Status GtkShell::set_size(const std::string& label, double width, double height) {
  return run_on_main([&]() -> Status {
    auto* w = find(label);
    if (!w) return no_window(label);
    gtk_window_resize(GTK_WINDOW(w->window), static_cast<int>(width), static_cast<int>(height));
    return {};
  });
}

Status GtkShell::center(const std::string& label) {
  return run_on_main([&]() -> Status {
    auto* w = find(label);
    if (!w) return no_window(label);
    gtk_window_set_position(GTK_WINDOW(w->window), GTK_WIN_POS_CENTER_ALWAYS);
    return {};
  });
}

std::optional<Monitor> GtkShell::primary_monitor() {
  return run_on_main([&]() -> std::optional<Monitor> {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int scale = gdk_monitor_get_scale_factor(monitor);
    return Monitor{area.x * scale, area.y * scale, area.width * scale, area.height * scale, static_cast<double>(scale)};
  });
}

void GtkShell::emit(const std::string& event, const Json& payload) {
  emit_text(event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void GtkShell::emit_ordered(const std::string& event, const OrderedJson& payload) {
  emit_text(event, payload.dump(-1, ' ', false, OrderedJson::error_handler_t::replace));
}

void GtkShell::emit_text(const std::string& event, const std::string& payload) {
  std::string script =
      "window.__ZAVO_IPC__ && window.__ZAVO_IPC__.__event(" + Json(event).dump() + ", " + payload + ");";
  post_to_main([this, event, script]() {
    for (auto& [_, w] : windows_)
      if (w->view && w->listened.count(event))
        webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  });
}

void GtkShell::save_window_state() {
  run_on_main([&]() {
    for (auto& [label, w] : windows_)
      if (main_window_state_filter(label) && w->normal && !window_state_file_.empty())
        (void)zavo_crm_lib::save_window_state(window_state_file_, *w->normal);
  });
}

void GtkShell::exit(int code) {
  post_to_main([this, code]() {
    exit_code_ = code;
    g_application_quit(G_APPLICATION(application_));
  });
}

}  // namespace zavo_crm_lib::shell
