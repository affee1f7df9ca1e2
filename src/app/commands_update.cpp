// Commands check_update and install_update, and the update steps they share with the automatic task.
#include "app/commands_update.hpp"

#include <atomic>
#include <memory>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "app/dispatcher.hpp"
#include "app/guards.hpp"
#include "common/logging.hpp"
#include "updater/updater_service.hpp"

namespace zavo_crm_lib {

namespace {

// Releases the check-running flag on every way out of the check step.
class CheckFlag {
 public:
  explicit CheckFlag(std::atomic<bool>& flag) : flag_(flag) {}
  ~CheckFlag() { flag_.store(false); }
  CheckFlag(const CheckFlag&) = delete;
  CheckFlag& operator=(const CheckFlag&) = delete;

 private:
  std::atomic<bool>& flag_;
};

asio::awaitable<Reply> check_update(Call call) {
  if (auto s = require_local_origin(call.caller); !s.ok()) co_return Reply::failure(s.error());
  auto checking = run_update_check(*call.app);
  auto found = co_await std::move(checking);
  if (!found.ok()) co_return Reply::failure(found.error());
  co_return found->has_value() ? Reply::success(Json(**found)) : Reply::success();
}

asio::awaitable<Reply> install_update(Call call) {
  if (auto s = require_local_origin(call.caller); !s.ok()) co_return Reply::failure(s.error());
  App& app = *call.app;
  AppState& state = app.state();
  if (state.waiting_jobs.load() != 0) co_return Reply::failure(std::string(kWaitForPrinting));
  std::optional<UpdateRecord> update;
  {
    auto slot = state.pending_update.lock_healthy();
    if (!slot) co_return Reply::failure("Updater unavailable");
    update = std::exchange(**slot, std::nullopt);
  }
  if (!update) co_return Reply::failure("Check for updates first");
  auto downloading = download_update(app, *update);
  auto package = co_await std::move(downloading);
  if (!package.ok()) {
    emit_update_status(app, "failed", update->version, std::nullopt);
    co_return Reply::failure(package.error());
  }
  UpdateRecord kept = *update;
  auto installing = install_and_restart(app, std::move(*update), std::move(package.value()));
  std::string failure = co_await std::move(installing);
  if (failure == kWaitForPrinting) {
    // A receipt came in during the download: refused as before it, the update stays for a later try.
    {
      auto slot = state.pending_update.lock_healthy();
      if (slot && !**slot) **slot = kept;
    }
    emit_update_status(app, "available", kept.version, std::nullopt);
  } else {
    emit_update_status(app, "failed", kept.version, std::nullopt);
  }
  co_return Reply::failure(std::move(failure));
}

}  // namespace

OrderedJson update_status_payload(std::string_view state, const std::optional<std::string>& version,
                                  std::optional<double> percent) {
  OrderedJson payload = OrderedJson::object();
  payload["state"] = std::string(state);
  payload["version"] = version ? OrderedJson(*version) : OrderedJson(nullptr);
  payload["percent"] = percent ? OrderedJson(*percent) : OrderedJson(nullptr);
  return payload;
}

void emit_update_status(App& app, std::string_view state, const std::optional<std::string>& version,
                        std::optional<double> percent) {
  if (!app.shell().has_window("settings")) return;
  try {
    app.shell().emit_ordered("update-status", update_status_payload(state, version, percent));
  } catch (const std::exception& e) {
    logger()->debug("update status not sent: {}", e.what());
  }
}

std::optional<double> download_percent(std::uint64_t received, std::optional<std::uint64_t> total) {
  if (!total || *total == 0) return std::nullopt;
  return static_cast<double>(received) * 100.0 / static_cast<double>(*total);
}

ChunkCallback make_download_progress(App& app, std::string version) {
  auto received = std::make_shared<std::uint64_t>(0);
  return [&app, version = std::move(version), received](std::uint64_t chunk, std::optional<std::uint64_t> total) {
    *received += chunk;
    emit_update_status(app, "downloading", version, download_percent(*received, total));
  };
}

asio::awaitable<Result<std::optional<std::string>>> run_update_check(App& app) {
  AppState& state = app.state();
  if (state.update_check_running.exchange(true))
    co_return Result<std::optional<std::string>>(err("Update check is already running"));
  CheckFlag release(state.update_check_running);
  emit_update_status(app, "checking", std::nullopt, std::nullopt);

  // The check blocks on the network, so it runs on the blocking pool. The work is a named object,
  // not a temporary inside the co_await expression (g++ 12 may destroy such temporaries twice).
  std::optional<std::string> rolled_back;
  auto checking = run_blocking(app.runtime().blocking_executor(),
                               [&app, &rolled_back]() -> Result<std::optional<UpdateRecord>> {
    auto updater = obtain_updater(app);
    if (!updater.ok()) return err(updater.error());
    auto found = updater->check();
    if (found.ok() && !found->has_value()) rolled_back = updater->rolled_back_version();
    return found;
  });
  auto found = co_await std::move(checking);
  // A failed check ends the "checking" it sent: the settings view never keeps a state that is over.
  if (!found.ok()) {
    emit_update_status(app, "failed", std::nullopt, std::nullopt);
    co_return Result<std::optional<std::string>>(err(found.error()));
  }

  std::optional<std::string> version;
  if (found->has_value()) version = (*found)->version;
  {
    auto slot = state.pending_update.lock_healthy();
    if (!slot) {
      emit_update_status(app, "failed", std::nullopt, std::nullopt);
      co_return Result<std::optional<std::string>>(err("Updater unavailable"));
    }
    **slot = std::move(found.value());
  }
  // An update that failed its trial here is not offered again: the status says it was rolled back.
  if (version) emit_update_status(app, "available", version, std::nullopt);
  else if (rolled_back) {
    logger()->info("update {} is not offered: it failed its trial here", *rolled_back);
    emit_update_status(app, "rolled-back", rolled_back, std::nullopt);
  }
  else emit_update_status(app, "up-to-date", std::nullopt, std::nullopt);
  co_return Result<std::optional<std::string>>(std::move(version));
}

asio::awaitable<Result<std::vector<std::uint8_t>>> download_update(App& app, const UpdateRecord& update) {
  auto progress = make_download_progress(app, update.version);
  auto downloading =
      run_blocking(app.runtime().blocking_executor(), [&app, &update, &progress]() -> Result<std::vector<std::uint8_t>> {
        auto updater = obtain_updater(app);
        if (!updater.ok()) return err(updater.error());
        return updater->download(update, progress, [] {});
      });
  auto package = co_await std::move(downloading);
  co_return package;
}

asio::awaitable<std::string> install_and_restart(App& app, UpdateRecord update, std::vector<std::uint8_t> package) {
  logger()->info("installing update {}", update.version);
  std::atomic<std::size_t>& waiting = app.state().waiting_jobs;
  auto installing = run_blocking(app.runtime().blocking_executor(), [&app, &update, &package, &waiting]() -> std::string {
    auto updater = obtain_updater(app);
    if (!updater.ok()) return updater.error();
    // No receipt is cut by the restart: the waiting receipts are looked at again before the package
    // goes in and right before the exec, however long the download took.
    auto no_receipt_waits = [&waiting]() -> Status {
      if (waiting.load() != 0) return err(std::string(kWaitForPrinting));
      return {};
    };
    if (auto ready = no_receipt_waits(); !ready.ok()) return ready.error();
    if (auto s = updater->install(update, package); !s.ok()) return s.error();
    // No receipt starts from here, and a copy being written is finished before the restart; the
    // waiting receipts are looked at once more right before the exec.
    PrintGate& printing = app.state().print_gate;
    if (!printing.pause_and_drain(kPrintDrainLimit))
      logger()->warn("a print job still running at the restart was not waited for");
    std::string failed = updater->restart(update.version, no_receipt_waits).text;
    printing.resume();  // reached only when the restart did not happen: printing goes on
    return failed;
  });
  std::string failure = co_await std::move(installing);
  co_return failure;
}

void register_update_commands(CommandTable& table) {
  table.add_task("check_update", check_update);
  table.add_task("install_update", install_update);
}

}  // namespace zavo_crm_lib
