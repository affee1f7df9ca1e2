// The update that the restart tests install. It starts the self-update service as the program does,
// then does what ZAVO_TEST_TRIAL asks (the tests set it for the program that installs it; the exec
// keeps it):
//   (unset)   confirms as the program's primary instance does once its first page is shown, and writes
//             to its fourth argument "restarted", its arguments and what it found in "<marker>.state";
//   second    first starts a second instance of the installed program (which runs the same start),
//             writes whether the kept program is still there and whether that start left the start
//             to this one, then confirms as above;
//   segv      is killed by SIGSEGV after its start;
//   abort     aborts (SIGABRT) after its start;
//   exit-3    exits with code 3 after its start;
//   hang      hangs before its own start, as a program stuck in the system's loader would;
//   hang-after-start  hangs after its start, as a program without a window would;
//   quit-once quits at the user's wish during its trial the first time (it leaves "<marker>.quit"),
//             and confirms as above when started again;
//   mislabelled  confirms as above but reports version 1.0.112, not the 1.0.113 it was installed as.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "updater/installer.hpp"
#include "updater/update_trial_watch.hpp"
#include "updater/updater_service.hpp"

int main(int argc, char** argv) {
  const char* trial = std::getenv("ZAVO_TEST_TRIAL");
  const std::string mode = trial ? trial : "";
  if (mode == "hang")
    for (;;) ::pause();
  // A second start during the trial leaves the start to the process on trial: 3.
  if (!zavo_crm_lib::start_self_update({})) return 3;
  if (mode == "second-instance") return 0;
  if (mode == "segv") std::raise(SIGSEGV);
  if (mode == "abort") std::abort();
  if (mode == "exit-3") return 3;
  if (mode == "hang-after-start")
    for (;;) ::pause();
  if (argc != 5) return 2;
  if (mode == "quit-once" && !std::filesystem::exists(std::string(argv[4]) + ".quit")) {
    std::ofstream(std::string(argv[4]) + ".quit") << "quit\n";
    zavo_crm_lib::end_self_update(/*users_quit=*/true);
    return 0;
  }
  std::ofstream out(argv[4]);
  if (mode == "second") {
    auto self = zavo_crm_lib::current_executable();
    pid_t second = ::fork();
    if (second == 0) {
      ::setenv("ZAVO_TEST_TRIAL", "second-instance", 1);
      ::execv(self->c_str(), argv);
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(second, &status, 0);
    out << "after a second start the kept program is "
        << (std::filesystem::exists(zavo_crm_lib::replaced_program_path(*self)) ? "there" : "gone")
        << "; the second start " << (WIFEXITED(status) && WEXITSTATUS(status) == 3 ? "left it to the trial" : "went on")
        << "\n";
  }
  if (auto self = zavo_crm_lib::current_executable(); self.ok())
    (void)zavo_crm_lib::confirm_update_trial(*self, mode == "mislabelled" ? "1.0.112" : "1.0.113");
  std::ifstream state_in(std::string(argv[4]) + ".state");
  std::string state((std::istreambuf_iterator<char>(state_in)), std::istreambuf_iterator<char>());
  out << "restarted\n";
  for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
  out << "state: " << (state.empty() ? "none" : state) << "\n";
  return 0;
}
