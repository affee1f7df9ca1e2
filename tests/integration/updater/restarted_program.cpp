// The update that the restart test installs: a program that starts the self-update service as the
// program does (which removes the program it replaced) and writes to its fourth argument "restarted",
// the arguments it was started with, and what it found in "<marker>.state" at its start.
#include <fstream>
#include <iterator>
#include <string>

#include "updater/updater_service.hpp"

int main(int argc, char** argv) {
  zavo_crm_lib::start_self_update({});
  if (argc != 5) return 2;
  std::ifstream state_in(std::string(argv[4]) + ".state");
  std::string state((std::istreambuf_iterator<char>(state_in)), std::istreambuf_iterator<char>());
  std::ofstream out(argv[4]);
  out << "restarted\n";
  for (int i = 1; i < argc; ++i) out << argv[i] << "\n";
  out << "state: " << (state.empty() ? "none" : state) << "\n";
  return 0;
}
