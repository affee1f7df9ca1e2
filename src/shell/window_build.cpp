#include "app/window_state_file.hpp"
#include "common/logging.hpp"
#include "shell/frame_fit.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/gtk_shell_window.hpp"
#include "shell/main_thread.hpp"
#include "shell/view_holder.hpp"

namespace zavo_crm_lib::shell {

namespace {

// How long after its load has ended a page's view is mapped at the latest when the page has not put
// its first view in place: the local pages do so within a few tens of milliseconds of the load.
constexpr guint kViewDeadlineMs = 1000;

// Whether the engine composites the visible views (its GPU path): unless its environment switch
// WEBKIT_DISABLE_COMPOSITING_MODE is set. A value of "0" is taken as "composite"; should the engine
// read it otherwise, the view is only mapped at commit, as with compositing.
bool engine_composites() {
  const char* disabled = g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE");
  return !disabled || g_strcmp0(disabled, "0") == 0;
}

bool parse_colour(const std::string& text, GdkRGBA* out) { return gdk_rgba_parse(out, text.c_str()); }

void apply_background(GtkWidget* window, const std::string& colour) {
  auto* provider = gtk_css_provider_new();
  std::string css = "window { background-color: " + colour + "; }";
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

// Background throttling off: the engine's hidden-page throttling is switched off for the view, so
// that a page keeps its timers (the CRM's polling, automatic printing) while its window is hidden
// or closed to the tray.
void keep_hidden_page_running(WebKitSettings* settings) {
  static constexpr const char* kHiddenPageThrottling[] = {
      "HiddenPageDOMTimerThrottling", "HiddenPageDOMTimerThrottlingAutoIncreases",
      "HiddenPageCSSAnimationSuspension"};
  WebKitFeatureList* features = webkit_settings_get_all_features();
  for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
    WebKitFeature* feature = webkit_feature_list_get(features, i);
    for (const char* id : kHiddenPageThrottling)
      if (g_strcmp0(webkit_feature_get_identifier(feature), id) == 0)
        webkit_settings_set_feature_enabled(settings, feature, FALSE);
  }
  webkit_feature_list_unref(features);
}

}  // namespace

WebKitWebView* GtkShell::build_view(const WindowSpec& spec, WebKitWebView* related) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  auto add_script = [&](const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  };
  if (!spec.init_script.empty()) add_script(spec.init_script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // No page reads or replaces the clipboard from script on its own: with the engine's default a page
  // may write to it in the handler of a click or key (a copy button), and nothing else.
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  // Every window.open() reaches the window's new-window rule, with or without a user gesture: the
  // rule decides, not the engine's popup blocker.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  // Hidden windows (receipts, the trampoline) are never composited on screen: drawing them without
  // the GPU path spares each one the GL set-up of its web process and makes the canvas read-back of a
  // rendered receipt cheaper.
  if (!spec.background_throttling) keep_hidden_page_running(settings);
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
  if (auto colour = spec.page_background ? spec.page_background : spec.background) {
    GdkRGBA rgba;
    if (parse_colour(*colour, &rgba)) webkit_web_view_set_background_color(view, &rgba);
  }
  return view;
}

void GtkShell::show_waiting_view(Window* w) {
  if (!w->view_waits_for_page) return;
  w->view_waits_for_page = false;
  if (w->view_deadline) g_source_remove(w->view_deadline);
  w->view_deadline = 0;
  if (w->view_holder) view_holder_reveal(w->view_holder);
  // Keys go to the page, as they would have had the view been there from the start.
  if (!gtk_window_get_focus(GTK_WINDOW(w->window))) gtk_widget_grab_focus(GTK_WIDGET(w->view));
}

void GtkShell::page_answered(const std::string& label, const std::string& cmd, bool ok) {
  Window* w = find(label);
  if (!w || !w->view_waits_for_page) return;
  // A local page asks `get_config`, then `get_app_version`, and renders its view in the same turn as
  // the second answer arrives; a refusal ends its start with the error line. The engine handles the
  // answer before it learns that the view is mapped, so the first frame it draws has the view.
  if (cmd == "get_app_version" || !ok) show_waiting_view(w);
}

void GtkShell::forget_window(Window* w) {
  if (main_window_state_filter(w->label) && w->normal && !window_state_file_.empty())
    (void)zavo_crm_lib::save_window_state(window_state_file_, *w->normal);
  // No signal of the dying widgets reaches the record any more, and its label is free at once: an
  // operation asked for now answers "window not found", and a new window of the label can be made.
  g_signal_handlers_disconnect_by_data(w->window, w);
  if (w->view) g_signal_handlers_disconnect_by_data(w->view, w);
  if (w->view_deadline) g_source_remove(w->view_deadline);
  if (w->lifetime_timer) g_source_remove(w->lifetime_timer);
  stop_picture_watch(w);
  auto it = windows_.find(w->label);
  if (it != windows_.end() && it->second.get() == w) windows_.erase(it);
}

Status GtkShell::build_window(WindowSpec spec, WebKitWebView* opener, WebKitWebView** out_view) {
  if (spec.label.empty()) return err("a window needs a label");
  if (find(spec.label)) return err("a window with the label `" + spec.label + "` already exists");
  // A popup shares its opener's web process; another window the process of the window it names.
  WebKitWebView* related = opener;
  if (!related && !spec.related_to.empty()) {
    if (auto* sharing = find(spec.related_to)) related = sharing->view;
  }

  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  w->shell = this;
  w->label = spec.label;
  w->offscreen = !spec.visible;

  WebKitWebView* view = build_view(spec, related);
  w->view = view;
  g_signal_connect(view, "user-message-received", G_CALLBACK(&GtkShell::on_user_message), w);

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
  if (spec.maximized) gtk_window_maximize(GTK_WINDOW(window));  // mapped maximised, never first at its size
  if (spec.frame_fits_work_area && !w->offscreen)
    keep_frame_in_work_area(GTK_WINDOW(window), static_cast<int>(spec.min_width), static_cast<int>(spec.min_height));
  if (spec.background) apply_background(window, *spec.background);
  // A visible window that loads a page keeps its view unmapped until the page has rendered (below).
  if (!w->offscreen && !opener && !spec.url.empty()) {
    w->view_holder = view_holder_new();
    gtk_container_add(GTK_CONTAINER(w->view_holder), GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(window), w->view_holder);
  } else {
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  }
  if (spec.keeps_program_running) gtk_application_add_window(application_, GTK_WINDOW(window));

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
                     // The web view keeps an internal child of its own (the text view it reads key
                     // bindings from) that destroying the view does not free: about 20 kB with its
                     // buffer, layout and style for every window ever made, which a till that prints
                     // all day piles up receipt by receipt. Destroyed here, before the window takes the
                     // view down, it goes with everything it holds.
                     if (w->view)
                       gtk_container_forall(GTK_CONTAINER(w->view), +[](GtkWidget* child, gpointer) { gtk_widget_destroy(child); },
                                            nullptr);
                     auto on_event = w->spec.on_event;
                     w->shell->forget_window(w);  // `w` is gone from here on
                     if (on_event) on_event("destroyed");
                   }),
                   w);
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     if (w->window) gtk_widget_destroy(w->window);
                   }),
                   w);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED              ? "crashed"
                                       : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                                                             : "was ended by the program";
                     logger()->warn("the web process of window `{}` {}", w->label, why);
                     // The page it loads next must reach the screen (watched from that load on).
                     stop_picture_watch(w);
                     w->picture_after_end = !w->offscreen;
                     // Answered once the engine has told every view of the process: a view destroyed
                     // while it does so takes the engine down.
                     post_to_main([shell = w->shell, label = w->label, w, view = w->view, why] {
                       Window* now = shell->find(label);
                       if (now != w || now->view != view) return;  // gone, or another window since
                       // Copied: the handler may destroy the window, and `w` with it.
                       auto handler = w->spec.on_web_process_ended;
                       if (handler) handler(why);
                       // A popup without a rule of its own shared its opener's process: its opener
                       // has lost it as well, so it goes rather than stay a dead frame.
                       else if (w->popup && w->window) gtk_widget_destroy(w->window);
                     });
                   }),
                   w);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&GtkShell::on_decide_policy), w);
  g_signal_connect(view, "create", G_CALLBACK(&GtkShell::on_create), w);
  g_signal_connect(view, "load-failed", G_CALLBACK(&GtkShell::on_load_failed), w);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     auto* w = static_cast<Window*>(data);
                     // A new document starts without listeners, and its calls are judged by its URL.
                     if (event == WEBKIT_LOAD_COMMITTED) {
                       w->listened.clear();
                       w->shell->document_replaced(w);  // records the committed URI
                     }
                     if (event == WEBKIT_LOAD_COMMITTED && w->view_shows_at_commit) show_waiting_view(w);
                     if (event == WEBKIT_LOAD_COMMITTED && w->spec.on_event) w->spec.on_event("page-committed");
                     // A watched view now has a while to show the page it loaded.
                     if (event == WEBKIT_LOAD_FINISHED && w->picture_timer && w->picture_looks_loaded < 0)
                       w->picture_looks_loaded = 0;
                     // The page's load has ended (failed or not) and its view is still not in place:
                     // a page that never renders one is shown as it stands a moment later.
                     if (event == WEBKIT_LOAD_FINISHED && w->view_waits_for_page && !w->view_deadline)
                       w->view_deadline = g_timeout_add(kViewDeadlineMs, +[](gpointer data) -> gboolean {
                         auto* w = static_cast<Window*>(data);
                         w->view_deadline = 0;
                         show_waiting_view(w);
                         return G_SOURCE_REMOVE;
                       }, w);
                   }),
                   w);
  g_signal_connect(view, "notify::uri", G_CALLBACK(&GtkShell::on_uri_changed), w);
  g_signal_connect(view, "authenticate", G_CALLBACK(&GtkShell::on_authenticate), w);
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

  w->popup = opener != nullptr;
  if (spec.unused_lifetime_ms > 0) w->lifetime_timer = g_timeout_add(static_cast<guint>(spec.unused_lifetime_ms), +[](gpointer data) -> gboolean {
    auto* w = static_cast<Window*>(data);
    w->lifetime_timer = 0;
    logger()->info("window `{}` was not used in time and is closed", w->label);
    gtk_widget_destroy(w->window);
    return G_SOURCE_REMOVE;
  }, w);
  w->spec = std::move(spec);
  windows_[w->label] = std::move(owned);

  if (!w->spec.url.empty()) {
    std::string url = w->spec.url.find("://") == std::string::npos ? local_url(w->spec.url) : w->spec.url;
    webkit_web_view_load_uri(view, url.c_str());
  }
  // Switching GTK's theme reloads its style sheets, which takes a while: done once the page's web
  // process is on its way, and still before the window is first drawn.
  if (w->spec.dark_theme)
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  if (opener) {
    gtk_widget_show(GTK_WIDGET(view));  // shown on ready-to-show
  } else if (w->spec.visible || w->offscreen) {
    // A visible window shows at once, in its background colour, and its view is mapped later. A view
    // mapped at once has the engine draw its empty initial page first, and a view mapped when the
    // first document commits has it draw that document before its script has rendered anything:
    // nothing to see either time. Without compositing each such frame is a whole window's worth of
    // drawing on the main thread (30 to 100 ms) while the page's own requests and commands wait
    // behind it, so there the view is mapped only once its page has put its first view in place
    // (`page_answered`); an unmapped view's page is not drawn, and its scripts and commands run as
    // ever. With compositing those frames cost the main thread next to nothing, while the engine
    // sets its GPU path up only once the view is mapped: there the view is mapped at commit, so
    // that the set-up runs alongside the page's start.
    // The waiting view sits in a holder that keeps it unmapped but still lays it out with the window,
    // rather than being hidden: its page takes the window's final size while it starts and the view
    // maps later without a resize (hidden, it kept the size of the window's first showing, before the
    // window was maximised, so its page was laid out at that size and once more when the view
    // showed). Showing the window again (a second start, the tray) does not map it early either.
    gtk_widget_show_all(window);
    if (w->view_holder) {
      w->view_waits_for_page = true;
      w->view_shows_at_commit = engine_composites();
    }
  }
  if (out_view) *out_view = view;
  return {};
}

}  // namespace zavo_crm_lib::shell
