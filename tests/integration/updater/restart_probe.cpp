// Stands in for the installed program in the restart test: version 1.0.112 with the updater set up
// from its arguments (manifest URL, CA file, public key, marker path). It starts the self-update
// service as the program does, with a preparation that writes "<marker>.state" (as the program saves
// its window state there), checks for an update and installs it through the commands; the install
// replaces this file and starts the new program in this process, so reaching the end means the
// install failed.
#include <fstream>
#include <iostream>

#include "unit/updater/update_harness.hpp"

int main(int argc, char** argv) {
  using namespace zavo_crm_lib;
  if (argc != 5) {
    std::cerr << "usage: restart_probe MANIFEST_URL CA_FILE PUBKEY MARKER\n";
    return 2;
  }
  const std::string state_file = std::string(argv[4]) + ".state";
  start_self_update([state_file] { std::ofstream(state_file) << "saved before the restart"; });
  zavo_test::UpdateHarness h;
  UpdaterSettings s;
  s.endpoints = {argv[1]};
  s.ca_file = argv[2];
  s.pubkey = argv[3];
  s.current_version = "1.0.112";
  h.use_updater(s);  // installs over this program's own file and restarts by exec
  Reply found = h.call("check_update");
  if (!found.ok || !found.value.is_string()) {
    std::cout << "check: " << found.value.dump() << "\n";
    return 3;
  }
  Reply installed = h.call("install_update");
  std::cout << "install: " << installed.error_text() << "\n";
  return 4;
}
