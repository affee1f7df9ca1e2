#include "shell/web_process_sandbox.hpp"

#include <string>

#include "common/logging.hpp"

namespace zavo_crm_lib::shell {

namespace {

// Why the engine's sandbox cannot run here, or nothing. The engine starts each web process inside
// bubblewrap, in new user, PID, network, IPC and UTS namespaces, with the session bus reached through
// xdg-dbus-proxy; where a namespace cannot be made (a container whose seccomp profile refuses
// unshare, a kernel with user namespaces switched off for the caller) the web process would never
// start. One such bubblewrap run here, a few milliseconds, tells before any page is loaded.
std::string sandbox_missing() {
  if (const char* off = g_getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"); off && *off && g_strcmp0(off, "0") != 0)
    return "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set";
  gchar* bwrap = g_find_program_in_path("bwrap");
  gchar* proxy = g_find_program_in_path("xdg-dbus-proxy");
  std::string missing;
  if (!bwrap) missing = "bwrap is not installed";
  else if (!proxy) missing = "xdg-dbus-proxy is not installed";
  g_free(proxy);
  if (!missing.empty()) {
    g_free(bwrap);
    return missing;
  }
  const gchar* argv[] = {bwrap,          "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "--proc",
                         "/proc",        "--dev",         "/dev",              "true",      nullptr};
  gchar* err_text = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_SEARCH_PATH_FROM_ENVP,
                                nullptr, nullptr, nullptr, &err_text, &status, &error);
  g_free(bwrap);
  if (!ran) {
    missing = std::string("bwrap could not be run: ") + (error ? error->message : "unknown error");
  } else if (!g_spawn_check_wait_status(status, nullptr)) {
    std::string text = err_text ? err_text : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    missing = "bwrap cannot make its namespaces here: " + (text.empty() ? std::string("it failed") : text);
  }
  if (error) g_error_free(error);
  g_free(err_text);
  return missing;
}

}  // namespace

void confine_web_processes(WebKitWebContext* context, const std::filesystem::path& module_folder) {
  if (auto missing = sandbox_missing(); !missing.empty()) {
    logger()->warn("the web processes run without the engine's sandbox: {}", missing);
    return;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  if (!module_folder.empty()) webkit_web_context_add_path_to_sandbox(context, module_folder.c_str(), TRUE);
}

}  // namespace zavo_crm_lib::shell
