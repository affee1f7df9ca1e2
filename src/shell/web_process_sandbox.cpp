#include "shell/web_process_sandbox.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <optional>
#include <string>
#include <system_error>

#include "common/logging.hpp"

namespace zavo_crm_lib::shell {

namespace {

// The trial bubblewrap run. The engine starts each web process inside bubblewrap, in new user, PID,
// network, IPC and UTS namespaces, with the session bus reached through xdg-dbus-proxy; where a
// namespace cannot be made (a container whose seccomp profile refuses unshare, a kernel with user
// namespaces switched off for the caller) the web process would never start. The trial tells before
// any page is loaded. Making the namespaces takes from a few to some hundred milliseconds on a busy
// machine, so the trial is started early and its answer read only when the engine needs it.
//
// The trial runs with the engine's --die-with-parent, which ties bubblewrap to the thread that started
// it, not to the process: were that thread to end before bubblewrap did, bubblewrap would be killed and
// the trial read as a sandbox that cannot run, and every web process would run without it. So the
// thread that starts the trial also waits for its end.

// Why the sandbox cannot run, or nothing: runs the trial, reads its standard error to the end and
// reaps it.
std::string run_trial() {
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
  GPid pid = 0;
  int err_fd = -1;
  GError* error = nullptr;
  // The pipe's end in this process is closed on exec: no web process or helper inherits it.
  const bool ran = g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr,
                                            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
                                            nullptr, nullptr, &pid, nullptr, nullptr, &err_fd, &error);
  g_free(bwrap);
  if (!ran) {
    missing = std::string("bwrap could not be run: ") + (error ? error->message : "unknown error");
    if (error) g_error_free(error);
    return missing;
  }
  std::string text;
  char buffer[512];
  for (;;) {
    const ssize_t n = ::read(err_fd, buffer, sizeof buffer);
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  ::close(err_fd);
  int status = 0;
  pid_t reaped;
  while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  if (reaped < 0) return std::string("bwrap could not be awaited: ") + g_strerror(errno);
  if (g_spawn_check_wait_status(status, nullptr)) return {};
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return "bwrap cannot make its namespaces here: " + (text.empty() ? std::string("it failed") : text);
}

// The trial started by start_sandbox_probe and not answered yet, running on a thread of its own:
// starting a process waits until the child has made its exec, which on a busy machine holds the caller
// for tens of milliseconds, and the start has better things to do meanwhile.
std::optional<std::future<std::string>> g_started;

}  // namespace

void start_sandbox_probe() {
  if (g_started) return;
  try {
    g_started = std::async(std::launch::async, run_trial);
  } catch (const std::system_error&) {
    // No thread to be had: the trial runs when its answer is needed.
  }
}

std::string sandbox_trial_answer() {
  std::string missing = g_started ? g_started->get() : run_trial();
  g_started.reset();
  return missing;
}

void confine_web_processes(WebKitWebContext* context, const std::filesystem::path& module_folder) {
  if (auto missing = sandbox_trial_answer(); !missing.empty()) {
    logger()->warn("the web processes run without the engine's sandbox: {}", missing);
    return;
  }
  webkit_web_context_set_sandbox_enabled(context, TRUE);
  if (!module_folder.empty()) webkit_web_context_add_path_to_sandbox(context, module_folder.c_str(), TRUE);
}

}  // namespace zavo_crm_lib::shell
