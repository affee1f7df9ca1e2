// Stands in for the installed program in the restart tests: version 1.0.112 with the updater set up
// from its arguments (manifest URL, CA file, public key, marker path). It starts the self-update
// service as the program does, with a preparation that writes "<marker>.state" (as the program saves
// its window state there), writes its start record, checks for an update with the settings view open
// (its last status is written) and installs it through the commands; the install replaces this file
// and starts the new program in this process, so reaching the end means the install failed.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include <unistd.h>

#include "unit/updater/update_harness.hpp"

int main(int argc, char** argv) {
  using namespace zavo_crm_lib;
  // First, as in the program: a process started as an update's watcher runs only that.
  // ZAVO_TEST_CUT=before-exec: the computer stops after the package replaced this program and before
  // the exec (the process is killed at its last step before the restart).
  const std::string state_file = std::string(argc > 4 ? argv[4] : "") + ".state";
  const char* cut = std::getenv("ZAVO_TEST_CUT");
  const bool cut_before_exec = cut && std::string(cut) == "before-exec";
  if (!start_self_update([state_file, cut_before_exec] {
        std::ofstream(state_file) << "saved before the restart";
        if (cut_before_exec) ::kill(::getpid(), SIGKILL);
      }))
    return 5;
  if (argc != 5) {
    std::cerr << "usage: restart_probe MANIFEST_URL CA_FILE PUBKEY MARKER\n";
    return 2;
  }
  std::cout << "probe 1.0.112 started as " << ::getpid() << std::endl;
  zavo_test::UpdateHarness h;
  h.shell.open("settings");
  UpdaterSettings s;
  s.endpoints = {argv[1]};
  s.ca_file = argv[2];
  s.pubkey = argv[3];
  s.current_version = "1.0.112";
  h.use_updater(s);  // installs over this program's own file and restarts by exec
  Reply found = h.call("check_update");
  auto statuses = h.shell.payload_texts();
  if (!statuses.empty()) std::cout << "status: " << statuses.back() << std::endl;
  if (!found.ok || !found.value.is_string()) {
    std::cout << "check: " << found.value.dump() << std::endl;
    return 3;
  }
  Reply installed = h.call("install_update");
  std::cout << "install: " << installed.error_text() << std::endl;
  return 4;
}
