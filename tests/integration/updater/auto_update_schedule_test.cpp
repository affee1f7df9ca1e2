// The automatic update task's schedule over a virtual clock, against a real HTTPS release server.
// The clock's sleeps return at once and move virtual time on; the local time of day follows from a
// chosen start. A successful install ends the task as the restart would.
#include <atomic>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "app/auto_update.hpp"
#include "integration/updater/update_server_fixture.hpp"
#include "unit/updater/update_harness.hpp"

namespace zavo_crm_lib {
namespace {

using namespace zavo_test;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Thrown by the restart hook: the task ends here as the process would be replaced.
struct Restarted {};
// Thrown by the clock when the case's horizon is passed.
struct HorizonReached {};

// Implements UpdateClock without real waiting. now() is a steady_clock point equal to the elapsed
// virtual time. local_hour adds the elapsed time to the start offset. sleep records the duration,
// moves time on, runs the wake hook and ends the task by throwing once the horizon is passed.
class VirtualClock : public UpdateClock {
 public:
  // The start as milliseconds after midnight: 14:00 gives (14·3600)·1000 = 50,400,000.
  VirtualClock(int start_hour, int start_minute, milliseconds horizon)
      : day_offset_ms_((start_hour * 3600 + start_minute * 60) * 1000LL), horizon_(horizon) {}

  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::time_point(elapsed()); }

  // Start 14:00 and elapsed 900,000 + 51·900,000 = 46,800,000 ms give 97,200,000 / 3,600,000 = 27,
  // and 27 % 24 = hour 3.
  int local_hour() override { return static_cast<int>(((day_offset_ms_ + elapsed().count()) / 3'600'000) % 24); }

  asio::awaitable<void> sleep(seconds d) override {
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(d);
    }
    // Time moves before the hook runs, so on_wake sees the moment of waking.
    advance(d);
    if (on_wake) on_wake(elapsed());
    // The test is strictly greater, so a sleep that lands exactly on the horizon lets the task go
    // on.
    if (elapsed() > horizon_) throw HorizonReached{};
    co_return;
  }

  // Also used by download_takes to charge virtual time for a download; that time is not recorded
  // as a sleep.
  void advance(milliseconds d) { elapsed_ms_ += d.count(); }
  milliseconds elapsed() const { return milliseconds(elapsed_ms_.load()); }
  std::vector<seconds> sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

  std::function<void(milliseconds)> on_wake;  // runs after each sleep, at the new virtual time

 private:
  long long day_offset_ms_;
  milliseconds horizon_;
  std::atomic<long long> elapsed_ms_{0};
  std::mutex mutex_;
  std::vector<seconds> sleeps_;
};

// Expands pairs of (seconds, count): {{60, 1}, {900, 3}} gives 60, 900, 900, 900.
std::vector<seconds> sleeps_of(std::initializer_list<std::pair<long, int>> runs) {
  std::vector<seconds> out;
  for (auto [s, n] : runs) out.insert(out.end(), n, seconds(s));
  return out;
}

// One hour in milliseconds, matching the clock's millisecond arithmetic.
constexpr long long kHour = 3'600'000;

struct ScheduleCase {
  const char* name;
  int start_hour, start_minute;
  // Prepares the server and the state; may set the clock's wake hook.
  std::function<void(class AutoUpdateSchedule&, VirtualClock&)> setup;
  std::optional<milliseconds> installed_at;  // virtual time of the restart; none: no install
  std::vector<seconds> sleeps;               // every sleep of the task, in order, up to the end
  std::vector<std::string> logs;             // log lines expected, in order ("[level] text")
  // The default of four days bounds cases that never install, which then end with HorizonReached.
  milliseconds horizon = milliseconds(4 * 24 * kHour);

  // Lets gtest print a case by its name rather than by its raw bytes.
  friend void PrintTo(const ScheduleCase& c, std::ostream* os) { *os << c.name; }
};

class AutoUpdateSchedule : public UpdateServerTest, public ::testing::WithParamInterface<ScheduleCase> {
 public:
  UpdateHarness h;
  TempDir install_dir;
  // install_dir is declared above, so it exists when this path is formed from it.
  std::filesystem::path installed = install_dir / "zavo-crm";
  std::vector<std::uint8_t> package = program_package(40'000);
  // Stays at -1 unless the restart hook runs.
  std::atomic<long long> installed_at_ms{-1};
  std::shared_ptr<VirtualClock> clock;

  // The restart hook records the virtual time and throws Restarted instead of returning an Error,
  // so the task coroutine ends exactly at the install.
  UpdaterSettings task_settings() {
    auto s = settings();
    s.install_path = installed;
    s.restart = [this](const std::filesystem::path&) -> Error {
      installed_at_ms = clock->elapsed().count();
      throw Restarted{};
    };
    return s;
  }

  void SetUp() override {
    UpdateServerTest::SetUp();
    // The test compares against this text at the end to tell whether the install replaced the
    // file.
    write_text(installed, "installed program 1.0.112");
    h.use_updater(task_settings());
  }

  // The package's download takes `d` of virtual time.
  void download_takes(milliseconds d) {
    TestResponse r;
    // The hook runs when the server sends the response, so the download appears to take d of
    // virtual time without any sleep.
    r.before_send = [this, d] { clock->advance(d); };
    publish("1.0.113", package, "", nullptr, r);
  }
};

TEST_P(AutoUpdateSchedule, FollowsTheSchedule) {
  const auto& c = GetParam();
  // Made before setup because setup may set on_wake, and before the task because the restart hook
  // reads the clock.
  clock = std::make_shared<VirtualClock>(c.start_hour, c.start_minute, c.horizon);
  c.setup(*this, *clock);
  LogCapture logs;

  std::promise<std::exception_ptr> ended;
  // The handler receives Restarted after an install, HorizonReached after the horizon, or a null
  // pointer if the task returns.
  asio::co_spawn(h.runtime.executor(), auto_update_task(h.app, clock),
                 [&](std::exception_ptr e) { ended.set_value(e); });
  auto f = ended.get_future();
  // A guard in real time: virtual sleeps return at once, so a task that reaches its end finishes
  // well within it.
  ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the task did not reach its end";
  std::exception_ptr end = f.get();

  // An install case accepts only Restarted; ending with HorizonReached or anything else fails the
  // assertion.
  if (c.installed_at) {
    bool restarted = false;
    try {
      std::rethrow_exception(end);
    } catch (const Restarted&) {
      restarted = true;
    } catch (...) {
    }
    ASSERT_TRUE(restarted) << "the task ended without installing";
    EXPECT_EQ(milliseconds(installed_at_ms.load()), *c.installed_at);
    EXPECT_EQ(read_text(installed), std::string(package.begin(), package.end()));
  } else {
    EXPECT_EQ(installed_at_ms.load(), -1);
    EXPECT_EQ(read_text(installed), "installed program 1.0.112");
  }
  // The whole sequence is compared, so an extra or missing wait fails the case.
  EXPECT_EQ(clock->sleeps(), c.sleeps);

  // The log lines of the task, in order.
  std::vector<std::string> lines;
  std::istringstream in(logs.text());
  // Keeps what follows the "[zavo_crm_lib]" tag, which the expected lines give as "[level] text".
  for (std::string line; std::getline(in, line);) {
    const std::string target = "[zavo_crm_lib]";
    if (auto p = line.find(target); p != std::string::npos) lines.push_back(line.substr(p + target.size()));
  }
  std::vector<std::string> expected = c.logs;
  // MISSING stands in the expected text for the run's temporary path and its error; 7 is the
  // length of "MISSING".
  for (auto& e : expected)
    if (auto p = e.find("MISSING"); p != std::string::npos)
      e.replace(p, 7, (install_dir / "missing-folder").string() + ": No such file or directory");
  EXPECT_EQ(lines, expected);
}

const std::string kManifest = "/downloads/latest.json";

// Each case's times are virtual milliseconds from the start, and its hours are local hours derived
// from the case's start time.
INSTANTIATE_TEST_SUITE_P(
    Cases, AutoUpdateSchedule,
    ::testing::Values(
        ScheduleCase{"found at start and installed at once", 14, 0,
                     [](AutoUpdateSchedule& t, VirtualClock&) { t.publish("1.0.113", t.package); },
                     milliseconds(60'000),
                     sleeps_of({{60, 1}}),
                     {"[info] update 1.0.113 downloaded, installing now", "[info] installing update 1.0.113"}},

        ScheduleCase{"found at start while receipts wait: tested again every 900 s", 14, 0,
                     [](AutoUpdateSchedule& t, VirtualClock& clock) {
                       // The jobs are cleared once the clock reaches 2,000,000 ms. The wakes come
                       // at 60,000, 960,000, 1,860,000 and 2,760,000 ms, so the first wake at or
                       // after that point, 2,760,000 = 60,000 + 3·900,000, is when the install
                       // happens.
                       t.publish("1.0.113", t.package);
                       t.h.state->waiting_jobs = 2;
                       clock.on_wake = [&t](milliseconds now) {
                         if (now >= milliseconds(2'000'000)) t.h.state->waiting_jobs = 0;
                       };
                     },
                     milliseconds(60'000 + 3 * 900'000),
                     sleeps_of({{60, 1}, {900, 3}}),
                     {"[info] update 1.0.113 downloaded, installing now", "[info] installing update 1.0.113"}},

        ScheduleCase{"a download ending at 899.9 s installs now", 14, 0,
                     [](AutoUpdateSchedule& t, VirtualClock&) { t.download_takes(milliseconds(839'900)); },
                     milliseconds(899'900),
                     sleeps_of({{60, 1}}),
                     {"[info] update 1.0.113 downloaded, installing now", "[info] installing update 1.0.113"}},

        ScheduleCase{"a download ending at 900 s waits for the night", 14, 0,
                     [](AutoUpdateSchedule& t, VirtualClock&) { t.download_takes(milliseconds(840'000)); },
                     // 14:15 + 51 steps of 15 minutes = 03:00 the next day
                     milliseconds(900'000 + 51 * 900'000),
                     sleeps_of({{60, 1}, {900, 51}}),
                     {"[info] update 1.0.113 downloaded, installing at night", "[info] installing update 1.0.113"}},

        ScheduleCase{"found six hours later: installed at 03:00 local time", 14, 0,
                     [](AutoUpdateSchedule& t, VirtualClock& clock) {
                       t.publish("1.0.112", t.package);
                       clock.on_wake = [&t](milliseconds now) {
                         // The first wake at exactly 60,000 ms is not later, so the 14:01 check
                         // still sees 1.0.112. The check six hours later finds 1.0.113, and 28·15
                         // minutes after 20:01 is 03:01.
                         if (now > milliseconds(60'000)) t.publish("1.0.113", t.package);
                       };
                     },
                     // checks at 14:01 and 20:01; 28 steps of 15 minutes reach 03:01
                     milliseconds(60'000 + 21'600'000 + 28 * 900'000),
                     sleeps_of({{60, 1}, {21'600, 1}, {900, 28}}),
                     {"[info] update 1.0.113 downloaded, installing at night", "[info] installing update 1.0.113"}},

        ScheduleCase{"found in the night hours after the start window: installed at once in them", 2, 0,
                     [](AutoUpdateSchedule& t, VirtualClock&) { t.download_takes(milliseconds(3'600'000)); },
                     // the download ends at 03:01, past 900 s but inside the night window
                     milliseconds(60'000 + 3'600'000),
                     sleeps_of({{60, 1}}),
                     {"[info] update 1.0.113 downloaded, installing at night", "[info] installing update 1.0.113"}},

        ScheduleCase{"receipts waiting across the night push the install to the next night", 20, 0,
                     [](AutoUpdateSchedule& t, VirtualClock& clock) {
                       t.publish("1.0.112", t.package);
                       clock.on_wake = [&t](milliseconds now) {
                         // Starting at 20:00, elapsed 6 h to 10.5 h is 02:00 to 06:30. From the
                         // 02:01 check, 100 steps of 15 minutes (25 h) reach 03:01 the next night,
                         // 31 h 1 min from the start.
                         if (now > milliseconds(60'000)) t.publish("1.0.113", t.package);
                         // receipts wait from 02:00 to 06:30 of the first night
                         bool waiting = now >= milliseconds(6 * kHour) && now < milliseconds(10 * kHour + kHour / 2);
                         t.h.state->waiting_jobs = waiting ? 1 : 0;
                       };
                     },
                     // checks at 20:01 and 02:01; the next night's 03:01 is 24 h after 03:01 = 31 h from the start
                     milliseconds(31 * kHour + 60'000),
                     sleeps_of({{60, 1}, {21'600, 1}, {900, 100}}),
                     {"[info] update 1.0.113 downloaded, installing at night", "[info] installing update 1.0.113"}},

        ScheduleCase{"a failed check waits six hours, then the found update waits for the night", 14, 0,
                     [](AutoUpdateSchedule& t, VirtualClock& clock) {
                       // Only the first check meets the 500 response; on later wakes the hook
                       // publishes 1.0.113.
                       t.server->route(kManifest, TestResponse{500, {}, ""});
                       clock.on_wake = [&t](milliseconds now) {
                         if (now > milliseconds(60'000)) t.publish("1.0.113", t.package);
                       };
                     },
                     milliseconds(60'000 + 21'600'000 + 28 * 900'000),
                     sleeps_of({{60, 1}, {21'600, 1}, {900, 28}}),
                     {"[info] automatic update check: Unable to check for updates: HTTP status 500",
                      "[info] update 1.0.113 downloaded, installing at night", "[info] installing update 1.0.113"}},

        ScheduleCase{"a check of the settings view running at the same time: refused, six hours", 14, 0,
                     [](AutoUpdateSchedule& t, VirtualClock& clock) {
                       t.publish("1.0.113", t.package);
                       // The task's first check is refused while this flag is set; later wakes
                       // clear it.
                       t.h.state->update_check_running = true;
                       clock.on_wake = [&t](milliseconds now) {
                         if (now > milliseconds(60'000)) t.h.state->update_check_running = false;
                       };
                     },
                     milliseconds(60'000 + 21'600'000 + 28 * 900'000),
                     sleeps_of({{60, 1}, {21'600, 1}, {900, 28}}),
                     {"[info] automatic update check: Update check is already running",
                      "[info] update 1.0.113 downloaded, installing at night", "[info] installing update 1.0.113"}},

        ScheduleCase{"a package signed for another version is not downloaded: six-hour pause, again", 14, 0,
                     [](AutoUpdateSchedule& t, VirtualClock&) { t.publish("1.0.113", t.package, "1.0.114"); },
                     std::nullopt,
                     sleeps_of({{60, 1}, {21'600, 2}}),
                     {"[warning] automatic update not downloaded: Update signature invalid: the signature was made "
                      "for version 1.0.114, not 1.0.113",
                      "[warning] automatic update not downloaded: Update signature invalid: the signature was made "
                      "for version 1.0.114, not 1.0.113"},
                     milliseconds(12 * kHour)},

        ScheduleCase{"a failed installation keeps the update stored and tries again after the pause", 14, 0,
                     [](AutoUpdateSchedule& t, VirtualClock& clock) {
                       t.publish("1.0.113", t.package);
                       auto s = t.task_settings();
                       // The first install targets a folder that does not exist, so it fails with
                       // the MISSING message.
                       s.install_path = t.install_dir / "missing-folder" / "zavo-crm";
                       t.h.use_updater(s);
                       clock.on_wake = [&t](milliseconds now) {
                         // the next pass, six hours later, installs into the real folder
                         if (now > milliseconds(60'000)) t.h.use_updater(t.task_settings());
                       };
                     },
                     milliseconds(60'000 + 21'600'000 + 28 * 900'000),
                     sleeps_of({{60, 1}, {21'600, 1}, {900, 28}}),
                     {"[info] update 1.0.113 downloaded, installing now", "[info] installing update 1.0.113",
                      "[warning] automatic update not installed: Unable to install the update: unable to create a "
                      "file in MISSING",
                      "[info] update 1.0.113 downloaded, installing at night", "[info] installing update 1.0.113"}},

        ScheduleCase{"no update: one quiet check every six hours", 14, 0,
                     [](AutoUpdateSchedule& t, VirtualClock&) { t.publish("1.0.112", t.package); },
                     std::nullopt,
                     sleeps_of({{60, 1}, {21'600, 4}}),
                     {},
                     milliseconds(20 * kHour)}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores: "no update: one quiet check"
      // becomes "no_update__one_quiet_check".
      std::string n = info.param.name;
      for (auto& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

}  // namespace
}  // namespace zavo_crm_lib
