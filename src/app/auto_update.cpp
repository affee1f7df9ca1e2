#include "app/auto_update.hpp"

#include <charconv>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/commands_update.hpp"
#include "common/logging.hpp"

namespace zavo_crm_lib {

namespace {

class SystemUpdateClock final : public UpdateClock {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }

  int local_hour() override {
    // tzset picks up a changed TZ; localtime_r alone need not.
    ::tzset();
    std::time_t t = std::time(nullptr);
    std::tm local{};
    if (!::localtime_r(&t, &local)) return 0;
    return local.tm_hour;
  }

  asio::awaitable<void> sleep(std::chrono::seconds duration) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    auto expiry = timer.async_wait(asio::use_awaitable);
    co_await std::move(expiry);
  }
};

// The wait before the first check. The update test build (and only it) lets its end-to-end tests move
// it with ZAVO_TEST_FIRST_UPDATE_CHECK (whole seconds, at most an hour), so that a test sees the
// automatic check without waiting a minute per start; every other build waits the minute.
std::chrono::seconds first_check_wait() {
#ifdef ZAVO_UPDATE_TEST_HOOKS
  if (const char* text = std::getenv("ZAVO_TEST_FIRST_UPDATE_CHECK")) {
    const std::string_view value(text);
    int seconds = -1;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (error == std::errc() && end == value.data() + value.size() && seconds >= 0 && seconds <= 3600)
      return std::chrono::seconds(seconds);
  }
#endif
  return kAutoUpdateFirstWait;
}

// One pass after the check found an update: copy, download, wait for an allowed moment, install.
asio::awaitable<void> install_found_update(App& app, UpdateClock& clock, std::chrono::steady_clock::time_point start,
                                           const std::string& version) {
  AppState& state = app.state();
  std::optional<UpdateRecord> copy;
  {
    auto slot = state.pending_update.lock_healthy();
    if (!slot) co_return;
    copy = **slot;
    if (!copy) co_return;
  }
  // Awaitables are named objects, never temporaries inside co_await (g++ 12 may destroy those twice).
  auto downloading = download_update(app, *copy);
  auto package = co_await std::move(downloading);
  if (!package.ok()) {
    logger()->warn("automatic update not downloaded: {}", package.error());
    emit_update_status(app, "failed", copy->version, std::nullopt);
    co_return;
  }
  const bool now = install_now(clock.now() - start);
  logger()->info("update {} downloaded, installing {}", version, now ? "now" : "at night");
  for (;;) {
    while (!install_allowed(state.waiting_jobs.load(), clock.local_hour(), now)) {
      auto waiting = clock.sleep(kAutoUpdateWaitStep);
      co_await std::move(waiting);
    }
    // A receipt that came in after the look above stops the install right before the exec: the wait
    // step goes on with the package in hand.
    auto installing = install_and_restart(app, *copy, package.value());
    auto failure = co_await std::move(installing);
    if (failure == kWaitForPrinting) continue;
    logger()->warn("automatic update not installed: {}", failure);
    emit_update_status(app, "failed", copy->version, std::nullopt);
    co_return;
  }
}

}  // namespace

std::shared_ptr<UpdateClock> system_update_clock() { return std::make_shared<SystemUpdateClock>(); }

bool install_now(std::chrono::steady_clock::duration since_start) {
  return std::chrono::duration_cast<std::chrono::seconds>(since_start) < kAutoUpdateInstallNowLimit;
}

bool install_allowed(std::size_t waiting_jobs, int local_hour, bool install_now) {
  return waiting_jobs == 0 && (install_now || (local_hour >= 3 && local_hour <= 5));
}

asio::awaitable<void> auto_update_task(App& app, std::shared_ptr<UpdateClock> clock) {
  const auto start = clock->now();
  auto first_wait = clock->sleep(first_check_wait());
  co_await std::move(first_wait);
  for (;;) {
    try {
      auto checking = run_update_check(app);
      auto found = co_await std::move(checking);
      if (!found.ok()) {
        logger()->info("automatic update check: {}", found.error());
      } else if (found->has_value()) {
        auto pass = install_found_update(app, *clock, start, **found);
        co_await std::move(pass);
      }
    } catch (const std::exception& e) {
      // An unexpected failure ends this pass only; the task keeps its schedule.
      logger()->warn("automatic update pass failed: {}", e.what());
    }
    auto pause = clock->sleep(kAutoUpdatePause);
    co_await std::move(pause);
  }
}

void spawn_auto_update_task(App& app) { spawn_auto_update_task(app, system_update_clock()); }

void spawn_auto_update_task(App& app, std::shared_ptr<UpdateClock> clock) {
  asio::co_spawn(app.runtime().executor(), auto_update_task(app, std::move(clock)), asio::detached);
}

}  // namespace zavo_crm_lib
