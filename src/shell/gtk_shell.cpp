#include "shell/gtk_shell.hpp"

#include "app/window_state_file.hpp"
#include "common/logging.hpp"
#include "shell/gtk_shell_window.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_channel_module.hpp"
#include "shell/root_warning.hpp"
#include "shell/web_process_sandbox.hpp"
#include "shell/window_geometry_now.hpp"

namespace zavo_crm_lib::shell {

namespace {

// What a window operation answers once the event loop has ended.
Error program_ending() { return err("the program is ending"); }

}  // namespace

// Runs `fn` with the window of `label` on the main thread; "window not found: <label>" when there
// is none, and the program's end once its event loop is over.
template <class R, class F>
R GtkShell::with_window(const std::string& label, F fn) {
  return run_on_main(
      [&]() -> R {
        auto* w = find(label);
        if (!w) return no_window(label);
        return fn(*w);
      },
      R(program_ending()));
}

GtkShell::GtkShell(GtkApplication* application, const AppContext& context, std::span<const EmbeddedAsset> assets)
    : application_(application), context_(context), assets_(assets) {
  const std::string base = webview_folder();
  auto* manager = webkit_website_data_manager_new("base-data-directory", (base + "/data").c_str(),
                                                  "base-cache-directory", (base + "/cache").c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  // The command channel's page side is a web process module: every web process of this context
  // loads it before it runs any page. Where the data folder takes no module, the user's runtime or
  // cache folder does.
  auto module_folder = install_page_channel_module(page_channel_module_bases());
  if (module_folder.ok()) {
    webkit_web_context_set_web_extensions_directory(web_context_, module_folder->c_str());
  } else {
    logger()->error("the pages cannot call the program: {}", module_folder.error());
  }
  warn_when_run_as_root();
  confine_web_processes(web_context_, module_folder.ok() ? module_folder.value() : std::filesystem::path());

  webkit_web_context_register_uri_scheme(web_context_, "zavo", &GtkShell::serve_scheme, this, nullptr);
  g_signal_connect(web_context_, "download-started", G_CALLBACK(&GtkShell::on_download_started), this);
  auto* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, "zavo");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "zavo");
}

std::vector<std::filesystem::path> GtkShell::page_channel_module_bases() const {
  std::vector<std::filesystem::path> bases{std::filesystem::path(webview_folder()) / "page-channel"};
  // GLib answers the cache folder when the session has no runtime folder.
  if (g_getenv("XDG_RUNTIME_DIR"))
    bases.push_back(std::filesystem::path(g_get_user_runtime_dir()) / context_.identifier / "page-channel");
  bases.push_back(std::filesystem::path(g_get_user_cache_dir()) / context_.identifier / "page-channel");
  return bases;
}

std::string GtkShell::webview_folder() const {
  return std::string(g_get_user_data_dir()) + "/" + context_.identifier + "/webview";
}

void GtkShell::keep_cookies() {
  // Starts the engine's network process with the cookie store on disk. The first window's web
  // process, launched just before, starts in the meantime; it reaches the network only through this
  // process, so no page sees a cookie store other than this one.
  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(web_context_);
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                               (webview_folder() + "/cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

GtkShell::~GtkShell() {
  for (auto& [_, w] : windows_) {
    g_signal_handlers_disconnect_by_data(w->window, w.get());
    if (w->view) g_signal_handlers_disconnect_by_data(w->view, w.get());
    stop_picture_watch(w.get());  // its timer and snapshot hold the window
  }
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

GtkWindow* GtkShell::gtk_window(const std::string& label) {
  return run_on_main(
      [&]() -> GtkWindow* {
        auto* w = find(label);
        return w ? GTK_WINDOW(w->window) : nullptr;
      },
      static_cast<GtkWindow*>(nullptr));
}

Status GtkShell::create_window(WindowSpec spec) {
  return run_on_main([&]() { return build_window(std::move(spec), nullptr, nullptr); }, Status(program_ending()));
}

bool GtkShell::has_window(const std::string& label) {
  return run_on_main([&]() { return find(label) != nullptr; }, false);
}

Status GtkShell::show(const std::string& label) {
  return with_window<Status>(label, [](Window& w) -> Status {
    if (!w.offscreen) gtk_widget_show_all(w.window);
    return {};
  });
}

Status GtkShell::hide(const std::string& label) {
  return with_window<Status>(label, [](Window& w) -> Status {
    if (!w.offscreen) gtk_widget_hide(w.window);
    return {};
  });
}

Status GtkShell::focus(const std::string& label) {
  return with_window<Status>(label, [](Window& w) -> Status {
    if (!w.offscreen) gtk_window_present(GTK_WINDOW(w.window));
    return {};
  });
}

Status GtkShell::unminimize(const std::string& label) {
  return with_window<Status>(label, [](Window& w) -> Status {
    gtk_window_deiconify(GTK_WINDOW(w.window));
    return {};
  });
}

Status GtkShell::maximize(const std::string& label) {
  return with_window<Status>(label, [](Window& w) -> Status {
    gtk_window_maximize(GTK_WINDOW(w.window));
    return {};
  });
}

Result<bool> GtkShell::is_visible(const std::string& label) {
  return with_window<Result<bool>>(label, [](Window& w) -> Result<bool> {
    return !w.offscreen && gtk_widget_get_visible(w.window);
  });
}

Result<bool> GtkShell::is_fullscreen(const std::string& label) {
  return with_window<Result<bool>>(label, [](Window& w) -> Result<bool> { return w.fullscreen; });
}

Status GtkShell::set_fullscreen(const std::string& label, bool on) {
  return with_window<Status>(label, [on](Window& w) -> Status {
    if (on) gtk_window_fullscreen(GTK_WINDOW(w.window));
    else gtk_window_unfullscreen(GTK_WINDOW(w.window));
    // Record the request at once: the window manager confirms it later.
    w.fullscreen = on;
    return {};
  });
}

Status GtkShell::navigate(const std::string& label, const std::string& url) {
  return with_window<Status>(label, [&](Window& w) -> Status {
    std::string target = url.find("://") == std::string::npos ? local_url(url) : url;
    webkit_web_view_load_uri(w.view, target.c_str());
    watch_picture(&w);
    return {};
  });
}

bool GtkShell::opaque_frames_speak_as_document(const std::string& label) {
  auto holds = with_window<Result<bool>>(label, [](Window& w) -> Result<bool> { return !w.opaque_frames.empty(); });
  return holds.ok() && holds.value();
}

Result<std::string> GtkShell::current_url(const std::string& label) {
  return with_window<Result<std::string>>(label, [](Window& w) -> Result<std::string> {
    const char* uri = webkit_web_view_get_uri(w.view);
    // Once its web process has ended the view names no page: the page it showed is the one it
    // last committed.
    std::string url = uri && *uri ? uri : w.committed_uri;
    if (url.empty()) return err("the window's URL is not available");
    return url;
  });
}

Status GtkShell::eval_script(const std::string& label, const std::string& script) {
  return with_window<Status>(label, [&](Window& w) -> Status {
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    return {};
  });
}

Status GtkShell::destroy(const std::string& label) {
  // The window's destroy handler removes its record at once.
  return with_window<Status>(label, [](Window& w) -> Status {
    gtk_widget_destroy(w.window);
    return {};
  });
}

Status GtkShell::end_web_process(const std::string& label) {
  return with_window<Status>(label, [](Window& w) -> Status {
    webkit_web_view_terminate_web_process(w.view);
    return {};
  });
}

Status GtkShell::set_size(const std::string& label, double width, double height) {
  return with_window<Status>(label, [=](Window& w) -> Status {
    gtk_window_resize(GTK_WINDOW(w.window), static_cast<int>(width), static_cast<int>(height));
    return {};
  });
}

Status GtkShell::center(const std::string& label) {
  return with_window<Status>(label, [](Window& w) -> Status {
    gtk_window_set_position(GTK_WINDOW(w.window), GTK_WIN_POS_CENTER_ALWAYS);
    return {};
  });
}

std::optional<Monitor> GtkShell::primary_monitor() {
  return run_on_main(
      [&]() -> std::optional<Monitor> {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return std::nullopt;
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
        if (!monitor) return std::nullopt;
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        int scale = gdk_monitor_get_scale_factor(monitor);
        return Monitor{area.x * scale, area.y * scale, area.width * scale, area.height * scale,
                       static_cast<double>(scale)};
      },
      std::optional<Monitor>());
}

void GtkShell::save_window_state() {
  run_on_main([&]() {
    for (auto& [label, w] : windows_) {
      if (!main_window_state_filter(label) || window_state_file_.empty()) continue;
      // The program can end (SIGTERM at a logout, the tray's quit over D-Bus) before it has handled
      // the configure events of the user's last resize: what the screen shows now is what is kept.
      if (auto now = normal_geometry_now(GTK_WINDOW(w->window))) w->normal = now;
      if (w->normal) (void)zavo_crm_lib::save_window_state(window_state_file_, *w->normal);
    }
  });
}

void GtkShell::exit(int code) {
  post_to_main([this, code]() {
    exit_code_ = code;
    g_application_quit(G_APPLICATION(application_));
  });
}

}  // namespace zavo_crm_lib::shell
