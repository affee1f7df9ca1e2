// The trial decisions: when the watcher stands down, waits or rolls back; what a start does with the
// trial record it finds; when the primary instance removes the kept program; which offered versions are
// passed over; the records as written and read; the limits the program's watcher uses.
#include <csignal>

#include <gtest/gtest.h>

#include "updater/update_trial.hpp"

namespace zavo_crm_lib {
namespace {

using std::chrono::milliseconds;

TEST(UpdateTrial, Verdicts) {
  const TrialLimits limits{milliseconds(10'000), milliseconds(120'000)};
  struct Case {
    const char* name;
    TrialView view;
    TrialVerdict verdict;
  } cases[] = {
      {"just restarted", {true, false, false, milliseconds(0)}, TrialVerdict::watching},
      {"started, page still loading", {true, true, false, milliseconds(60'000)}, TrialVerdict::watching},
      {"record gone: confirmed", {false, false, false, milliseconds(5)}, TrialVerdict::confirmed},
      {"confirmed, then ended", {false, true, true, milliseconds(500)}, TrialVerdict::confirmed},
      {"confirmed late is still confirmed", {false, true, false, milliseconds(500'000)}, TrialVerdict::confirmed},
      {"ended before its start (loader)", {true, false, true, milliseconds(30)}, TrialVerdict::ended},
      {"ended after its start", {true, true, true, milliseconds(3'000)}, TrialVerdict::ended},
      {"ended and late: the end is what happened", {true, false, true, milliseconds(200'000)}, TrialVerdict::ended},
      {"not started by the start limit", {true, false, false, milliseconds(10'000)}, TrialVerdict::not_started},
      {"just inside the start limit", {true, false, false, milliseconds(9'999)}, TrialVerdict::watching},
      {"started, no confirmation by the limit", {true, true, false, milliseconds(120'000)}, TrialVerdict::not_confirmed},
      // A quit after the start leaves the trial to the next start; an end without the mark fails it.
      {"quit after its start", {true, true, true, milliseconds(4'000), true}, TrialVerdict::quit},
      {"quit marked, still running", {true, true, false, milliseconds(4'000), true}, TrialVerdict::watching},
      {"quit mark of a confirmed trial", {false, true, true, milliseconds(4'000), true}, TrialVerdict::confirmed},
  };
  for (const auto& c : cases) EXPECT_EQ(judge_trial(c.view, limits), c.verdict) << c.name;
}

TEST(UpdateTrial, FailureReasons) {
  const TrialLimits limits{milliseconds(10'000), milliseconds(120'000)};
  struct Case {
    TrialVerdict verdict;
    std::optional<int> status;
    const char* reason;
  } cases[] = {
      {TrialVerdict::ended, 1 << 8, "it ended before it confirmed its start (exit code 1)"},
      {TrialVerdict::ended, 0, "it ended before it confirmed its start (exit code 0)"},
      {TrialVerdict::ended, SIGSEGV, "it ended before it confirmed its start (signal 11, SIGSEGV)"},
      {TrialVerdict::ended, std::nullopt, "it ended before it confirmed its start"},
      {TrialVerdict::not_started, std::nullopt, "it did not start within 10 s"},
      {TrialVerdict::not_confirmed, std::nullopt, "it did not confirm its start within 120 s"},
  };
  for (const auto& c : cases) EXPECT_EQ(trial_failure_reason(c.verdict, c.status, limits), c.reason);
  EXPECT_EQ(trial_failure_reason(TrialVerdict::not_started, {}, {milliseconds(1500), milliseconds(9000)}),
            "it did not start within 1500 ms");
}

TEST(UpdateTrial, ExitStatusOfAZombie) {
  // 52 fields; the command name holds a space and a parenthesis.
  auto stat = [](const char* state, const char* exit_code) {
    std::string s = "4242 (zavo (crm) x) ";
    s += state;
    for (int field = 4; field <= 51; ++field) s += " " + std::to_string(field);
    return s + " " + exit_code + "\n";
  };
  struct Case {
    std::string text;
    std::optional<int> status;
  } cases[] = {
      {stat("Z", "256"), 256},
      {stat("Z", "11"), 11},
      {stat("S", "0"), std::nullopt},  // still running: no exit status yet
      {"4242 (zavo) Z 1 2 3", std::nullopt},
      {"garbage", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(exit_status_from_stat(c.text), c.status) << c.text;
}

// Only the process that runs the trial confirms it: a start that finds a trial whose process is gone
// has taken it over (and so runs it) before its confirmation point.
TEST(UpdateTrial, WhoRemovesTheKeptProgram) {
  const TrialRecord mine{"1.0.113", "1.0.112", 100, true, 300};
  struct Case {
    const char* name;
    std::optional<TrialRecord> record;
    long self;
    bool confirms;
  } cases[] = {
      {"the process on trial", mine, 100, true},
      {"another process's trial", mine, 200, false},
      {"no trial: a kept program is left over", std::nullopt, 200, true},
  };
  for (const auto& c : cases) EXPECT_EQ(may_confirm_trial(c.record, c.self), c.confirms) << c.name;
}

// What a start does with the record it finds. The process on trial is 100 with watcher 300; this start
// is 100 (the exec kept the id) or 200.
TEST(UpdateTrial, StartDecisions) {
  const TrialRecord watched{"1.0.113", "1.0.112", 100, true, 300, false};
  TrialRecord not_started = watched;
  not_started.started = false;
  TrialRecord installing = not_started;  // the package is being put in place: no watcher yet
  installing.watcher = 0;
  TrialRecord quit = watched;
  quit.quit = true;
  struct Case {
    const char* name;
    std::optional<TrialRecord> record;
    TrialStartFacts facts;  // self, process runs, watcher runs, update in place
    TrialAtStart action;
  } cases[] = {
      {"no record", std::nullopt, {200, false, false, false}, TrialAtStart::none},
      {"the exec'd update under its watcher", watched, {100, false, true, true}, TrialAtStart::own},
      {"a second start during the trial", watched, {200, true, true, true}, TrialAtStart::leave_to_other},
      {"a second start while the package goes in", installing, {200, true, false, false}, TrialAtStart::leave_to_other},
      {"a second start, the watcher was killed", watched, {200, true, false, true}, TrialAtStart::rewatch_other},
      {"power cut during the trial", watched, {200, false, false, true}, TrialAtStart::roll_back},
      {"power cut before the update's start", not_started, {200, false, false, true}, TrialAtStart::resume},
      {"power cut after the rename, before the exec", installing, {200, false, false, true}, TrialAtStart::resume},
      {"power cut before the rename", installing, {200, false, false, false}, TrialAtStart::call_off},
      {"kept program gone", watched, {200, false, false, false}, TrialAtStart::call_off},
      {"quit during the trial", quit, {200, false, false, true}, TrialAtStart::resume},
      {"the id came back to this start after a power cut", watched, {100, false, false, true}, TrialAtStart::roll_back},
      {"own id, watcher killed before the start mark", not_started, {100, false, false, true}, TrialAtStart::resume},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_trial_at_start(c.record, c.facts), c.action) << c.name;
}

// The limits every watcher of the program uses: a till whose first page takes a minute must not roll
// back a working update, and a release stuck in the loader is caught within seconds.
TEST(UpdateTrial, ProgramLimits) {
  EXPECT_EQ(program_trial_limits().start, milliseconds(10'000));
  EXPECT_EQ(program_trial_limits().confirm, milliseconds(120'000));
}

TEST(UpdateTrial, MislabelledVersions) {
  const MislabelledRecord seen{"1.0.113", "1.0.112"};
  struct Case {
    const char* offered;
    std::optional<MislabelledRecord> record;
    bool passed_over;
  } cases[] = {
      {"1.0.113", seen, true},
      {"1.0.113+build.7", seen, true},
      {"1.0.114", seen, false},
      {"1.0.113", std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_mislabelled_version(c.offered, c.record), c.passed_over) << c.offered;
  auto back = parse_mislabelled_record(mislabelled_record_text(seen));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->version, "1.0.113");
  EXPECT_EQ(back->reported, "1.0.112");
  EXPECT_FALSE(parse_mislabelled_record(R"({"reported":"1.0.112"})"));
}

TEST(UpdateTrial, RolledBackVersions) {
  const RollbackRecord failed{"1.0.113", "1.0.112", "it ended before it confirmed its start"};
  struct Case {
    const char* offered;
    std::optional<RollbackRecord> rollback;
    bool passed_over;
  } offers[] = {
      {"1.0.113", failed, true},
      {"1.0.113+build.7", failed, true},  // build metadata does not make another version
      {"1.0.114", failed, false},
      {"1.0.113", std::nullopt, false},
  };
  for (const auto& c : offers) EXPECT_EQ(is_rolled_back_version(c.offered, c.rollback), c.passed_over) << c.offered;

  struct Status {
    const char* running;
    std::optional<RollbackRecord> rollback;
    std::optional<std::string> shown;
  } statuses[] = {
      {"1.0.112", failed, "1.0.113"},
      {"1.0.113", failed, std::nullopt},  // it was installed later and works
      {"1.0.114", failed, std::nullopt},
      {"1.0.112", std::nullopt, std::nullopt},
  };
  for (const auto& c : statuses) EXPECT_EQ(rolled_back_status(c.rollback, c.running), c.shown) << c.running;
}

TEST(UpdateTrial, Records) {
  const TrialRecord trial{"1.0.113", "1.0.112", 4242, true, 4250, true};
  EXPECT_EQ(trial_record_text(trial),
            R"({"version":"1.0.113","replacedVersion":"1.0.112","pid":4242,"started":true,"watcher":4250,"quit":true})"
            "\n");
  auto back = parse_trial_record(trial_record_text(trial));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->version, "1.0.113");
  EXPECT_EQ(back->replaced_version, "1.0.112");
  EXPECT_EQ(back->pid, 4242);
  EXPECT_TRUE(back->started);
  EXPECT_EQ(back->watcher, 4250);
  EXPECT_TRUE(back->quit);
  // A record written before watchers and quits were noted reads as unwatched and not quit.
  auto older = parse_trial_record(R"({"version":"1.0.113","replacedVersion":"1.0.112","pid":4242,"started":true})");
  ASSERT_TRUE(older);
  EXPECT_EQ(older->watcher, 0);
  EXPECT_FALSE(older->quit);
  for (const char* bad : {"", "{", "[]", R"({"version":"1.0.113"})", R"({"version":"1.0.113","pid":0})",
                          R"({"version":"","pid":7})", R"({"version":"1.0.113","pid":"7"})"})
    EXPECT_FALSE(parse_trial_record(bad)) << bad;

  const RollbackRecord rollback{"1.0.113", "1.0.112", "it did not start within 10 s"};
  auto rb = parse_rollback_record(rollback_record_text(rollback));
  ASSERT_TRUE(rb);
  EXPECT_EQ(rb->version, "1.0.113");
  EXPECT_EQ(rb->replaced_version, "1.0.112");
  EXPECT_EQ(rb->reason, "it did not start within 10 s");
  EXPECT_FALSE(parse_rollback_record(R"({"reason":"x"})"));
}

}  // namespace
}  // namespace zavo_crm_lib
