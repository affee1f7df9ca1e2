// Runs commands through the real command table and dispatcher with a state, a runtime and the
// services that a test gives; the commands under test need no window, so the shell has none.
#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/dispatcher.hpp"
#include "app/window_shell.hpp"
#include "support/configured_crm.hpp"

namespace zavo_test {

using namespace zavo_crm_lib;

// Every window operation fails; events and exit requests go nowhere.
class NoWindows : public WindowShell {
 public:
  // Each operation returns an error, so a command that needs a window fails instead of acting.
  Status create_window(WindowSpec) override { return err("no windows"); }
  bool has_window(const std::string&) override { return false; }
  Status show(const std::string&) override { return err("no windows"); }
  Status hide(const std::string&) override { return err("no windows"); }
  Status focus(const std::string&) override { return err("no windows"); }
  Status unminimize(const std::string&) override { return err("no windows"); }
  Status maximize(const std::string&) override { return err("no windows"); }
  Result<bool> is_visible(const std::string&) override { return err("no windows"); }
  Result<bool> is_fullscreen(const std::string&) override { return err("no windows"); }
  Status set_fullscreen(const std::string&, bool) override { return err("no windows"); }
  Status navigate(const std::string&, const std::string&) override { return err("no windows"); }
  Result<std::string> current_url(const std::string&) override { return err("no windows"); }
  Status eval_script(const std::string&, const std::string&) override { return err("no windows"); }
  Status destroy(const std::string&) override { return err("no windows"); }
  Status end_web_process(const std::string&) override { return err("no windows"); }
  Status set_size(const std::string&, double, double) override { return err("no windows"); }
  Status center(const std::string&) override { return err("no windows"); }
  // No monitor is reported as an empty optional rather than as an error.
  std::optional<Monitor> primary_monitor() override { return std::nullopt; }
  void emit(const std::string&, const Json&) override {}
  void exit(int) override {}
  std::string local_url(const std::string& path) const override { return "zavo://localhost/" + path; }
};

// The default caller for call(): the settings view.
inline const Caller kSettingsPage{"settings", std::string("zavo://localhost/index.html?view=settings")};
// A caller on the orders page of the configured CRM origin, so its URL follows the build's origin.
inline const Caller kCrmPage{"main", crm_url("/orders")};

class CommandRunner {
 public:
  // Members are built in declaration order, so shell_ and runtime_ exist before app_ receives
  // them; reordering the fields would hand App unbuilt objects. The runtime gets the given counts
  // of worker and blocking threads.
  explicit CommandRunner(AppServices services = {}, std::size_t workers = 4, std::size_t blocking = 2)
      : runtime_(workers, blocking), app_(shell_, runtime_, services), table_(build_command_table()) {
    // app_ manages this shared state, so state() returns the same object that the commands change.
    state_ = std::make_shared<AppState>();
    app_.manage(state_);
  }
  AppState& state() { return *state_; }
  Runtime& runtime() { return runtime_; }

  // The command's reply, waited for; an unknown name answers like the shell does.
  Reply call(const std::string& name, Json args = Json::object(), const Caller& caller = kSettingsPage) {
    // The promise takes the reply from whichever thread the handler answers on, and get() blocks
    // until it arrives.
    std::promise<Reply> done;
    auto reply = done.get_future();
    // A false result means the name is not in the table. The callback is then not awaited, and the
    // reply text is built here.
    bool known = invoke_handler(app_, table_, Call{name, std::move(args), caller, nullptr},
                                [&done](Reply r) { done.set_value(std::move(r)); });
    if (!known) return Reply::failure("Command " + name + " not found");
    return reply.get();
  }

 private:
  NoWindows shell_;
  Runtime runtime_;
  App app_;
  // The table is built once per runner and used for every call.
  CommandTable table_;
  std::shared_ptr<AppState> state_;
};

}  // namespace zavo_test
