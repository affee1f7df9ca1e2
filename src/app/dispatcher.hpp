// The command dispatcher: the program's command table and invoke_handler, which the shell calls on
// the main thread for every call that the permission table let through.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "app/command.hpp"

namespace zavo_crm_lib {

class CommandTable {
 public:
  struct Entry {
    Placement placement;
    SyncBody sync;
    TaskBody task;
  };

  // An inline or sync command, answered on the main thread.
  void add(std::string name, Placement placement, SyncBody body);
  // A task command, run on the runtime's workers.
  void add_task(std::string name, TaskBody body);
  const Entry* find(const std::string& name) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::string, Entry, std::less<>> entries_;
};

// The program's commands, as far as they are built.
CommandTable build_command_table();

using Respond = std::function<void(Reply)>;
// Runs a function on the main thread, later.
using ToMainThread = std::function<void(std::function<void()>)>;

// Answers one call. Returns false for a name that is not a command (the shell then answers
// "Command <name> not found"); otherwise true, the reply given now or later by the task.
// An exception escaping a body becomes its text as the reply; it never reaches the shell.
// With `to_main`, an inline or sync command whose argument text is longer than
// kArgumentBytesReadOnMainThread has it read on a worker, and its body then runs through `to_main`.
bool invoke_handler(App& app, const CommandTable& table, Call call, Respond respond, ToMainThread to_main = {});

}  // namespace zavo_crm_lib
