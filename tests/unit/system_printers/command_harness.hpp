// The commands with the printer system that a test gives.
#pragma once

#include "support/command_runner.hpp"

namespace zavo_test {

class PrinterCommands : public CommandRunner {
 public:
  explicit PrinterCommands(PrinterSystem* printers) : CommandRunner(AppServices{nullptr, nullptr, printers}, 2, 2) {}

  Reply call(const std::string& name, const Caller& caller = kSettingsPage) {
    return CommandRunner::call(name, Json::object(), caller);
  }
};

}  // namespace zavo_test
