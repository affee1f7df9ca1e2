#include "shell/startup.hpp"

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <glib-unix.h>
#include <gtk/gtk.h>

#include "app/context.hpp"
#include "app/dispatcher.hpp"
#include "build_config.hpp"
#include "common/logging.hpp"
#include "shell/crm_application.hpp"
#include "shell/glib_log_bridge.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/heap_settings.hpp"
#include "shell/program.hpp"
#include "shell/setup.hpp"
#include "shell/web_process_sandbox.hpp"
#include "updater/updater_service.hpp"

namespace zavo_crm_lib::shell {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Builds the application context on a thread of its own with an 8 MiB stack and waits for it.
bool build_context_on_thread(AppContext& out) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  struct Job {
    AppContext* out;
    bool ok = false;
  } job{&out};
  auto body = +[](void* data) -> void* {
    auto* j = static_cast<Job*>(data);
    try {
      *j->out = build_app_context();
      j->ok = true;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ZAVO CRM: the application context could not be built: %s\n", e.what());
      std::exit(101);
    }
    return nullptr;
  };
  int rc = pthread_create(&thread, &attr, body, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  return job.ok;
}

gboolean on_terminate(gpointer data) {
  static_cast<Program*>(data)->quit(0);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int run() {
  // Before any thread starts, so that every thread allocates by the same rules.
  const bool heap_set = set_heap_rules();
  const std::filesystem::path data_dir = std::filesystem::path(g_get_user_data_dir()) / build::kAppIdentifier;

  // Logging first, so that everything after it is recorded. Without its folder the log still goes to
  // the console, and the console says why the file is missing.
  if (auto logging = init_logging(data_dir / "logs"); !logging.ok())
    std::fprintf(stderr, "ZAVO CRM: the log folder %s cannot be written: %s; the log goes to the standard output only\n",
                 (data_dir / "logs").c_str(), logging.error().c_str());
  install_glib_log_bridge();
  if (!heap_set) logger()->warn("the allocator kept its own rules for large buffers and thread heaps");

  auto program = std::make_unique<Program>();
  program->data_dir = data_dir;
  if (!start_self_update([p = program.get()] { if (p->shell) p->shell->save_window_state(); }))  // before an update's exec
    return 0;
  // The trial of the engine's sandbox runs while the context, the application and the engine are made.
  start_sandbox_probe();
  if (!build_context_on_thread(program->context)) {
    std::fprintf(stderr, "ZAVO CRM: failed to start the application context thread\n");
    return 101;
  }

  // Single instance: a second start activates the first instance and ends.
  program->application = crm_application_new(build::kAppIdentifier);
  if (!program->application) {
    std::fprintf(stderr, "failed to start ZAVO CRM: the application could not be made\n");
    return 1;
  }
  g_signal_connect(program->application, "activate", G_CALLBACK(+[](GtkApplication*, gpointer data) {
                     auto* p = static_cast<Program*>(data);
                     if (p->started) {
                       p->on_second_instance();
                       return;
                     }
                     p->started = true;
                     auto status = setup_app(*p);
                     if (!status.ok()) {
                       logger()->error("failed to start ZAVO CRM: {}", status.error());
                       std::fprintf(stderr, "failed to start ZAVO CRM: %s\n", status.error().c_str());
                       p->quit(1);
                     }
                   }),
                   program.get());
  g_unix_signal_add(SIGTERM, on_terminate, program.get());
  g_unix_signal_add(SIGINT, on_terminate, program.get());

  // Taking the application's name on the session bus tells the first start from a second one (which
  // only hands over to the first). In the first start it records the start and initialises GTK, before
  // the engine and the windows are made.
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(program->application), nullptr, &error)) {
    std::fprintf(stderr, "failed to start ZAVO CRM: %s\n",
                 error ? error->message : "the application could not be registered");
    if (error) g_error_free(error);
    return 1;
  }

  int status = g_application_run(G_APPLICATION(program->application), 0, nullptr);
  return program->shutdown(status);
}

}  // namespace zavo_crm_lib::shell
