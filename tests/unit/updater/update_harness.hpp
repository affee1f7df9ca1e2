// The application as the update flow sees it: a recording window shell, a real runtime, the one
// AppState and the command table, with the updater service registered for this application.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/dispatcher.hpp"
#include "common/logging.hpp"
#include "unit/updater/recording_shell.hpp"
#include "updater/updater_service.hpp"

namespace zavo_test {

// Captures the log records of every target while it lives.
class LogCapture {
 public:
  // Records come in the program's own layout: "[date][time][target][level] text".
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) { zavo_crm_lib::set_log_sinks({sink_}); }
  ~LogCapture() { zavo_crm_lib::set_log_sinks({std::make_shared<spdlog::sinks::stdout_sink_mt>()}); }
  std::string text() {
    sink_->flush();
    return out_.str();
  }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

struct UpdateHarness {
  RecordingShell shell;
  zavo_crm_lib::Runtime runtime{2, 2};
  zavo_crm_lib::App app{shell, runtime};
  std::shared_ptr<zavo_crm_lib::AppState> state = std::make_shared<zavo_crm_lib::AppState>();
  zavo_crm_lib::CommandTable table = zavo_crm_lib::build_command_table();

  UpdateHarness() { app.manage(state); }
  ~UpdateHarness() {
    runtime.stop();
    zavo_crm_lib::unregister_updater_service(app);
  }

  void use_updater(zavo_crm_lib::UpdaterSettings settings) {
    zavo_crm_lib::register_updater_service(app, std::move(settings));
  }

  static zavo_crm_lib::Caller local_caller(const std::string& label = "settings") {
    return {label, std::string("zavo://localhost/index.html?view=settings")};
  }

  // Starts a command; the future gives its reply.
  std::future<zavo_crm_lib::Reply> start(const std::string& name,
                                         zavo_crm_lib::Caller caller = local_caller()) {
    auto promise = std::make_shared<std::promise<zavo_crm_lib::Reply>>();
    auto future = promise->get_future();
    zavo_crm_lib::Call call{name, zavo_crm_lib::Json::object(), std::move(caller), nullptr};
    bool found = zavo_crm_lib::invoke_handler(app, table, std::move(call),
                                              [promise](zavo_crm_lib::Reply r) { promise->set_value(std::move(r)); });
    if (!found) promise->set_value(zavo_crm_lib::Reply::failure("Command " + name + " not found"));
    return future;
  }

  // Runs a command to its reply. The wait only guards against a hang; it is no measurement.
  zavo_crm_lib::Reply call(const std::string& name, zavo_crm_lib::Caller caller = local_caller()) {
    auto f = start(name, std::move(caller));
    if (f.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
      return zavo_crm_lib::Reply::failure("no reply");
    return f.get();
  }
};

}  // namespace zavo_test
