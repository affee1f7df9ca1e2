// What a page reaches beyond its view, as the window shell applies it: the popups that must go (a
// sign-in window showing what is not a sign-in page, a trampoline whose opener's document is
// replaced), the engine's credential dialog and downloads.
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/page_downloads.hpp"
#include "app/page_requests.hpp"
#include "common/logging.hpp"
#include "common/url.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/gtk_shell_window.hpp"
#include "shell/main_thread.hpp"

namespace zavo_crm_lib::shell {

namespace {

// Destroys the window of `label` from the event loop, outside the signal of its own view.
void destroy_later(GtkShell* shell, const std::string& label) {
  post_to_main([shell, label] { (void)shell->destroy(label); });
}

std::string downloads_folder() {
  const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (xdg && *xdg) return xdg;
  return std::string(g_get_home_dir()) + "/Downloads";
}

// The longest file name the download folder takes, less the engine's temporary suffix.
std::size_t download_name_room(const std::string& folder) {
  long most = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (most <= 0) most = 255;
  return static_cast<std::size_t>(most) - kEngineTemporarySuffixBytes;
}

// Set on a download whose end the engine reported as failed: its "finished" follows and says nothing.
constexpr const char* kFailedKey = "zavo-download-failed";

// The names of the downloads in flight (the download signals come on the main thread).
DownloadsInFlight& downloads_in_flight() {
  static DownloadsInFlight held;
  return held;
}

gboolean choose_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const std::string folder = downloads_folder();
  g_mkdir_with_parents(folder.c_str(), 0700);
  // The name is made here, empty, so that a download that starts meanwhile takes the next one.
  auto path = downloads_in_flight().reserve(folder, download_file_name(suggested ? suggested : ""),
                                            download_name_room(folder));
  if (!path.ok()) {
    logger()->warn("download refused: {} in {}", path.error(), folder);
    webkit_download_cancel(download);
    return TRUE;
  }
  gchar* uri = g_filename_to_uri(path.value().c_str(), nullptr, nullptr);
  // The engine replaces the empty file made for it when the download is complete.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

// The path of the download's destination, or empty.
std::string destination_path(WebKitDownload* download) {
  const char* destination = webkit_download_get_destination(download);
  gchar* path = destination ? g_filename_from_uri(destination, nullptr, nullptr) : nullptr;
  std::string out = path ? path : "";
  g_free(path);
  return out;
}

void on_download_failed(WebKitDownload* download, GError* error, gpointer) {
  g_object_set_data(G_OBJECT(download), kFailedKey, GINT_TO_POINTER(1));
  const std::string path = destination_path(download);
  if (!path.empty()) downloads_in_flight().release(path);
  // The empty file made for it goes: nothing was saved under its name.
  struct stat st;
  if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
    (void)::unlink(path.c_str());
  if (path.empty())
    logger()->warn("download failed: {}", error ? error->message : "unknown error");
  else
    logger()->warn("download failed: {}: {}", path, error ? error->message : "unknown error");
}

void on_download_finished(WebKitDownload* download, gpointer) {
  if (g_object_get_data(G_OBJECT(download), kFailedKey)) return;
  const std::string path = destination_path(download);
  if (!path.empty()) downloads_in_flight().release(path);
  if (!path.empty() && g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) logger()->info("download saved: {}", path);
}

}  // namespace

void GtkShell::document_replaced(Window* w) {
  const char* uri = webkit_web_view_get_uri(w->view);
  w->committed_uri = uri ? uri : "";
  w->opaque_frames.clear();  // the frames were the old document's
  for (auto& [label, other] : windows_)
    if (other->opener_label == w->label && other->spec.unused_lifetime_ms > 0) {
      logger()->info("window `{}` is closed with the document that opened it", label);
      destroy_later(this, label);
    }
}

void GtkShell::on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  if (!w->spec.may_show || !uri || !*uri || w->spec.may_show(uri)) return;
  logger()->warn("window `{}` was given a document it does not show and is closed", w->label);
  destroy_later(w->shell, w->label);
}

gboolean GtkShell::on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer data) {
  auto* w = static_cast<Window*>(data);
  WebKitSecurityOrigin* origin = webkit_authentication_request_get_security_origin(request);
  gchar* text = origin ? webkit_security_origin_to_string(origin) : nullptr;
  const std::string protected_origin = text ? text : "";
  g_free(text);
  if (origin) webkit_security_origin_unref(origin);
  if (may_ask_credentials(w->committed_uri, protected_origin, webkit_authentication_request_is_for_proxy(request)))
    return FALSE;  // the engine's dialog
  auto parsed = parse_url(protected_origin);
  logger()->warn("credential request of {} in window `{}` cancelled", parsed ? parsed->origin() : "?", w->label);
  webkit_authentication_request_cancel(request);
  return TRUE;
}

void GtkShell::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* shell = static_cast<GtkShell*>(self);
  WebKitURIRequest* request = webkit_download_get_request(download);
  WebKitWebView* view = webkit_download_get_web_view(download);
  Window* w = nullptr;
  for (auto& [_, candidate] : shell->windows_)
    if (candidate->view == view) w = candidate.get();
  DownloadRequest asked{w ? w->label : "", w ? w->committed_uri : "",
                        request ? webkit_uri_request_get_uri(request) : "", request_referrer(request)};
  if (!may_download(asked)) {
    auto target = parse_url(asked.uri);
    logger()->warn("download refused: {} asked by a document that may not download",
                   target && target->has_tuple_origin() ? target->origin() : target ? target->scheme + ":" : "?");
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(choose_destination), nullptr);
  g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), nullptr);
  g_signal_connect(download, "finished", G_CALLBACK(on_download_finished), nullptr);
}

}  // namespace zavo_crm_lib::shell
