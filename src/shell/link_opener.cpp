/*
 * Opens links with the desktop's default handler through GIO. It either waits for the launch and
 * reports its error, or launches on a worker thread and drops any error.
 */
#include "shell/link_opener.hpp"

#include <gio/gio.h>

namespace zavo_crm_lib::shell {

Status GioLinkOpener::open(const std::string& url) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    // GIO may fail without setting an error, so a fallback text is used.
    std::string text = error ? error->message : "the link could not be opened";
    if (error) g_error_free(error);
    return err(text);
  }
  return {};
}

void GioLinkOpener::open_in_background(const std::string& url) {
  GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
  // The task owns a copy of the URL, freed with g_free, so the caller's string may end before the
  // thread runs.
  g_task_set_task_data(task, g_strdup(url.c_str()), g_free);
  g_task_run_in_thread(task, [](GTask*, gpointer, gpointer data, GCancellable*) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(static_cast<const char*>(data), nullptr, &error)) g_clear_error(&error);
  });
  g_object_unref(task);
}

}  // namespace zavo_crm_lib::shell
