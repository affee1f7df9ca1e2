// The trial that tells whether the engine's sandbox can run, with the real bubblewrap. bubblewrap's
// --die-with-parent ties it to the thread that started it, not to the process: a trial whose starting
// thread ended while bubblewrap ran was killed, read as a sandbox that cannot run, and every web process
// of that start ran outside the sandbox. On a quiet machine the thread usually ended before bubblewrap
// armed its death signal; on a busy one it did not.
#include "shell/web_process_sandbox.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace zavo_crm_lib::shell {
namespace {

// Whether the real bubblewrap can make the sandbox's namespaces here (the test runs it as the trial does).
bool sandbox_runs_here() {
  const gchar* argv[] = {"bwrap", "--unshare-all", "--die-with-parent", "--ro-bind", "/", "/", "--proc", "/proc",
                         "--dev", "/dev", "true", nullptr};
  gint status = 0;
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, nullptr, &status, nullptr))
    return false;
  return g_spawn_check_wait_status(status, nullptr);
}

// A bwrap first on PATH that runs the real one and fails the trial, as the kernel's death signal
// would, unless the thread that started it is a thread of the trial's own (not the main thread, which
// never ends during a start) and is still its parent when the real bubblewrap has ended.
constexpr const char* kWatchingBwrap = R"sh(#!/bin/sh
starter() {
  for f in /proc/$PPID/task/*/children; do
    if grep -qw "$$" "$f" 2>/dev/null; then t=${f%/children}; echo "${t##*/}"; fi
  done
}
first=$(starter)
if [ -z "$first" ] || [ "$first" = "$PPID" ]; then
  echo "bwrap was started by no thread but the main one: its starting thread had ended" >&2; exit 1
fi
"$ZAVO_REAL_BWRAP" "$@" || exit $?
if [ "$(starter)" != "$first" ]; then echo "the thread that started bwrap ended before it" >&2; exit 1; fi
)sh";

TEST(SandboxTrial, RunsOnAThreadThatOutlivesBubblewrap) {
  if (!sandbox_runs_here()) GTEST_SKIP() << "bubblewrap cannot make its namespaces here";
  gchar* real = g_find_program_in_path("bwrap");
  gchar* proxy = g_find_program_in_path("xdg-dbus-proxy");
  ASSERT_TRUE(real && proxy) << "bwrap and xdg-dbus-proxy are on PATH";
  g_free(proxy);
  gchar* folder = g_dir_make_tmp("zavo-sandbox-trial-XXXXXX", nullptr);
  ASSERT_TRUE(folder);
  const std::filesystem::path wrapper = std::filesystem::path(folder) / "bwrap";
  std::ofstream(wrapper) << kWatchingBwrap;
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  const std::string path = g_getenv("PATH");
  g_setenv("ZAVO_REAL_BWRAP", real, TRUE);
  g_setenv("PATH", (std::string(folder) + ":" + path).c_str(), TRUE);

  // Twice: the trial's answer is taken once, and a second start runs a trial of its own.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    start_sandbox_probe();
    EXPECT_EQ(sandbox_trial_answer(), "");
  }

  g_setenv("PATH", path.c_str(), TRUE);
  std::filesystem::remove_all(folder);
  g_free(folder);
  g_free(real);
}

}  // namespace
}  // namespace zavo_crm_lib::shell
