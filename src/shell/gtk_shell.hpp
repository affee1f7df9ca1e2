// The window shell over GTK 3 and WebKitGTK: windows by label, the local scheme serving the page
// table, the command channel with its permission check, and events to the pages.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/app.hpp"
#include "app/assets.hpp"
#include "app/context.hpp"
#include "app/dispatcher.hpp"
#include "app/window_shell.hpp"
#include "shell/picture_watch.hpp"

namespace zavo_crm_lib::shell {

class GtkShell final : public WindowShell {
 public:
  GtkShell(GtkApplication* application, const AppContext& context, std::span<const EmbeddedAsset> assets);
  ~GtkShell() override;

  // Installs the dispatcher that answers the calls the permission table lets through.
  void set_dispatcher(App* app, CommandTable table);

  Status create_window(WindowSpec spec) override;
  bool has_window(const std::string& label) override;
  Status show(const std::string& label) override;
  Status hide(const std::string& label) override;
  Status focus(const std::string& label) override;
  Status unminimize(const std::string& label) override;
  Status maximize(const std::string& label) override;
  Result<bool> is_visible(const std::string& label) override;
  Result<bool> is_fullscreen(const std::string& label) override;
  Status set_fullscreen(const std::string& label, bool on) override;
  Status navigate(const std::string& label, const std::string& url) override;
  Result<std::string> current_url(const std::string& label) override;
  bool opaque_frames_speak_as_document(const std::string& label) override;
  Status eval_script(const std::string& label, const std::string& script) override;
  Status destroy(const std::string& label) override;
  Status end_web_process(const std::string& label) override;
  Status set_size(const std::string& label, double width, double height) override;
  Status center(const std::string& label) override;
  std::optional<Monitor> primary_monitor() override;
  void emit(const std::string& event, const Json& payload) override;
  void emit_ordered(const std::string& event, const OrderedJson& payload) override;
  void exit(int code) override;
  std::string local_url(const std::string& path) const override;

  // Keeps the pages' cookies in the web view folder. Called once, right after the first window is
  // made and before the event loop runs again: that launches the engine's network process while the
  // first page's web process is starting.
  void keep_cookies();

  int exit_code() const { return exit_code_; }
  // Remembers the size and position of the window "main" in `file` (restored when it is made).
  void remember_main_window_in(std::filesystem::path file) { window_state_file_ = std::move(file); }
  // Writes the remembered geometry now (at exit).
  void save_window_state();
  GtkWindow* gtk_window(const std::string& label);
  // How long a window whose web process ended may go without a picture of its next page.
  void set_picture_limits(PictureLimits limits) { picture_limits_ = limits; }

  struct Window;

 private:
  // The engine's data folder: "<data home>/<identifier>/webview".
  std::string webview_folder() const;
  // Where the page channel module may be written, in order of preference.
  std::vector<std::filesystem::path> page_channel_module_bases() const;
  // Runs the page-side event dispatch with an already written payload in every listening window.
  void emit_text(const std::string& event, const std::string& payload);
  WebKitWebView* build_view(const WindowSpec& spec, WebKitWebView* related);
  Status build_window(WindowSpec spec, WebKitWebView* opener, WebKitWebView** out_view);
  void on_call(Window* w, WebKitUserMessage* message);
  static void on_frame_origin(Window* w, WebKitUserMessage* message);
  static void serve_scheme(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error,
                                 gpointer data);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data);
  static void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data);
  static gboolean on_authenticate(WebKitWebView* view, WebKitAuthenticationRequest* request, gpointer data);
  static void on_download_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  // A window's top-level document was replaced: recorded, and the popups that end with the document
  // that opened them are closed.
  void document_replaced(Window* w);
  static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer data);
  Window* find(const std::string& label);
  template <class R, class F>
  R with_window(const std::string& label, F fn);
  // Forgets a window whose widget GTK is destroying: from now on its label is free and no operation
  // reaches the widget.
  void forget_window(Window* w);
  // Maps a view that has waited for its page's first view (see `build_window`); nothing when the view
  // shows already.
  static void show_waiting_view(Window* w);
  // After the window's web process ended: the watch on its view from the next load on, until the
  // view shows its page (picture_watch.cpp).
  static void watch_picture(Window* w);
  static void stop_picture_watch(Window* w);
  static void end_picture_look(Window* w);
  static void on_picture_snapshot(GObject* source, GAsyncResult* result, gpointer data);
  // A command of the page in window `label` has been answered: the start of a local page has what it
  // renders its first view from once `get_app_version` is answered, or its error line once any
  // command is refused.
  void page_answered(const std::string& label, const std::string& cmd, bool ok);

  GtkApplication* application_;
  const AppContext& context_;
  std::span<const EmbeddedAsset> assets_;
  WebKitWebContext* web_context_ = nullptr;
  App* app_ = nullptr;
  CommandTable table_;
  std::map<std::string, std::unique_ptr<Window>> windows_;
  int exit_code_ = 0;
  std::filesystem::path window_state_file_;
  PictureLimits picture_limits_;
};

}  // namespace zavo_crm_lib::shell
