// The automatic update task: one minute after start-up, and then six hours after the end of every pass,
// it checks for an update, downloads a found one and installs it (restarting the program) when no
// receipt is waiting: at once when the download ended within 900 seconds of the task's start, else
// during the local hours 3 to 5. Time comes through UpdateClock so tests run the schedule at once.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstddef>
#include <memory>

namespace zavo_crm_lib {

class App;

// The monotonic clock, the local hour and the sleeps of the task.
class UpdateClock {
 public:
  virtual ~UpdateClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // The hour of the local time of day (0 to 23), in the system's time zone at the moment of the call.
  virtual int local_hour() = 0;
  virtual asio::awaitable<void> sleep(std::chrono::seconds duration) = 0;
};

// Steady clock, the system's local time (time-zone setting read again at each call), Asio timers.
std::shared_ptr<UpdateClock> system_update_clock();

inline constexpr std::chrono::seconds kAutoUpdateFirstWait{60};
inline constexpr std::chrono::seconds kAutoUpdateInstallNowLimit{900};
inline constexpr std::chrono::seconds kAutoUpdateWaitStep{900};
inline constexpr std::chrono::seconds kAutoUpdatePause{21'600};

// Install-now: the whole seconds from the task's start to the end of the download are below 900.
bool install_now(std::chrono::steady_clock::duration since_start);

// An install may run: no receipt waits, and install-now is set or the local hour is 3, 4 or 5.
bool install_allowed(std::size_t waiting_jobs, int local_hour, bool install_now);

// Never returns (a successful install replaces the process).
asio::awaitable<void> auto_update_task(App& app, std::shared_ptr<UpdateClock> clock);

// Starts the task on the runtime's workers and lets it run until the process ends.
void spawn_auto_update_task(App& app);
void spawn_auto_update_task(App& app, std::shared_ptr<UpdateClock> clock);

}  // namespace zavo_crm_lib
