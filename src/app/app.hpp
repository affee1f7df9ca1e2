// The application handle that commands, tasks and event handlers receive: the window shell, the
// runtime, the services and the one managed state (AppState, registered by the setup step).
#pragma once

#include <cassert>
#include <memory>

#include "app/page_requests.hpp"
#include "app/runtime.hpp"
#include "app/services.hpp"
#include "app/window_shell.hpp"

namespace zavo_crm_lib {

struct AppState;
class PrinterSystem;

struct AppServices {
  LinkOpener* opener = nullptr;
  AutostartService* autostart = nullptr;
  PrinterSystem* printers = nullptr;
};

class App {
 public:
  App(WindowShell& shell, Runtime& runtime, AppServices services = {})
      : shell_(shell), runtime_(runtime), services_(services) {}

  WindowShell& shell() { return shell_; }
  Runtime& runtime() { return runtime_; }
  AppServices& services() { return services_; }
  // What pages may set off beyond their windows, and how often (the navigation rules use it).
  PageRequestGate& page_requests() { return page_requests_; }

  // The state lookup: set once by the setup step, before any page can call a command.
  void manage(std::shared_ptr<AppState> state) { state_ = std::move(state); }
  bool has_state() const { return state_ != nullptr; }
  AppState& state() {
    assert(state_);
    return *state_;
  }

 private:
  WindowShell& shell_;
  Runtime& runtime_;
  AppServices services_;
  PageRequestGate page_requests_;
  std::shared_ptr<AppState> state_;
};

}  // namespace zavo_crm_lib
