// The web processes run in the engine's sandbox (bubblewrap): a page that takes over its web process
// sees only what the engine lets it see, and the page channel module's folder, read-only.
#pragma once

#include <filesystem>
#include <string>

#include <webkit2/webkit2.h>

namespace zavo_crm_lib::shell {

// Starts the trial bubblewrap run that tells whether the sandbox can run here, on a thread of its
// own, and returns at once: the trial then runs alongside the rest of the start instead of before the
// first web process. Main thread only; `confine_web_processes` takes its answer.
void start_sandbox_probe();

// Why the engine's sandbox cannot run here, or nothing when it can: waits for the trial started by
// `start_sandbox_probe` and takes its answer, or runs one now when none was started. Main thread only.
std::string sandbox_trial_answer();

// Turns the sandbox on for `context`, before any of its web processes starts, and lets the web
// processes read `module_folder` (none: empty). Where the sandbox cannot run (`sandbox_trial_answer`), the
// web processes run without it and the log says why.
void confine_web_processes(WebKitWebContext* context, const std::filesystem::path& module_folder);

}  // namespace zavo_crm_lib::shell
