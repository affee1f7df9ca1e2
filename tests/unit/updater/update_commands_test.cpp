// The update commands and steps that need no server: refusals, the slot rules, the status payload and
// the progress arithmetic.
#include "app/commands_update.hpp"

#include <gtest/gtest.h>

#include "app/auto_update.hpp"
#include "support/configured_crm.hpp"
#include "unit/updater/update_harness.hpp"

namespace zavo_crm_lib {
namespace {

using zavo_test::UpdateHarness;

// Only the version, 1.0.113, is checked by the tests below.
UpdateRecord stored_update() {
  return UpdateRecord{"1.0.113", "notes", "2026-01-15", "https://downloads.zavo.example/zavo-crm", "sig"};
}

// The dumped text is compared, so the key order state, version, percent and the explicit nulls all
// matter.
TEST(UpdateStatusPayload, KeepsItsThreeKeysInOrderWithNulls) {
  EXPECT_EQ(update_status_payload("checking", std::nullopt, std::nullopt).dump(),
            R"({"state":"checking","version":null,"percent":null})");
  EXPECT_EQ(update_status_payload("downloading", std::string("1.0.113"), 37.25).dump(),
            R"({"state":"downloading","version":"1.0.113","percent":37.25})");
  // The percent keeps its fractional part even when whole.
  EXPECT_EQ(update_status_payload("downloading", std::string("1.0.113"), 100.0).dump(),
            R"({"state":"downloading","version":"1.0.113","percent":100.0})");
}

// The percent is received times 100 over total: 149 × 100 / 400 = 37.25, and 600 gives 150, which
// stays above 100. A missing or zero total gives no percent.
TEST(DownloadPercent, IsPresentOnlyWithANonZeroTotalAndNotCapped) {
  struct Case {
    std::uint64_t received;
    std::optional<std::uint64_t> total;
    std::optional<double> percent;
  } cases[] = {
      {10, std::nullopt, std::nullopt},
      {10, 0, std::nullopt},
      {400, 400, 100.0},
      {149, 400, 37.25},
      {1, 3, 100.0 / 3.0},
      {600, 400, 150.0},
      // the multiplication comes first: no loss for a huge count
      {18'000'000'000'000'000'000u, 18'000'000'000'000'000'000u, 100.0},
  };
  // EXPECT_DOUBLE_EQ allows a few units of rounding, which 100 / 3 needs.
  for (const auto& c : cases) {
    auto p = download_percent(c.received, c.total);
    ASSERT_EQ(p.has_value(), c.percent.has_value()) << c.received;
    if (p) {
      EXPECT_DOUBLE_EQ(*p, *c.percent) << c.received;
    }
  }
}

// The callback adds up what it has received: 100 (dropped), then 200/400 gives 50, then 450/400
// gives 112.5. A chunk without a total still sends a status, with a null percent.
TEST(DownloadProgress, CountsEveryChunkBeforeItsEventAndSendsOnlyToAnOpenSettingsWindow) {
  UpdateHarness h;
  auto progress = make_download_progress(h.app, "1.0.113");
  progress(100, 400);  // no settings window: dropped, but counted
  h.shell.open("settings");
  progress(100, 400);
  progress(250, 400);
  progress(10, std::nullopt);
  auto statuses = h.shell.statuses();
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(statuses[0], Json({{"state", "downloading"}, {"version", "1.0.113"}, {"percent", 50.0}}));
  EXPECT_EQ(statuses[1], Json({{"state", "downloading"}, {"version", "1.0.113"}, {"percent", 112.5}}));
  EXPECT_EQ(statuses[2], Json({{"state", "downloading"}, {"version", "1.0.113"}, {"percent", nullptr}}));
  // The page receives the members in their order, with the percent's fraction.
  auto texts = h.shell.payload_texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], R"({"state":"downloading","version":"1.0.113","percent":50.0})");
  EXPECT_EQ(texts[1], R"({"state":"downloading","version":"1.0.113","percent":112.5})");
  EXPECT_EQ(texts[2], R"({"state":"downloading","version":"1.0.113","percent":null})");
  // A fresh callback starts from zero.
  h.shell.clear_events();
  // A new callback's first chunk of 400 out of 400 gives 100, not 550/400.
  make_download_progress(h.app, "1.0.114")(400, 400);
  EXPECT_EQ(h.shell.statuses().at(0)["percent"], 100.0);
}

// The second attempt proves the running flag was freed. Otherwise it would be refused as already
// running and send no statuses.
TEST(CheckUpdate, WithNothingConfiguredSendsCheckingThenFailedAndFreesTheFlag) {
  UpdateHarness h;
  h.use_updater(UpdaterSettings{});  // no endpoint, no key
  h.shell.open("settings");
  // The slot is filled beforehand so the test can show that a failed check leaves it untouched.
  h.state->pending_update.lock()->emplace(stored_update());
  for (int attempt = 0; attempt < 2; ++attempt) {
    h.shell.clear_events();
    Reply r = h.call("check_update");
    ASSERT_FALSE(r.ok);
    EXPECT_NE(r.error_text().find("not configured"), std::string::npos) << r.error_text();
    EXPECT_FALSE(h.state->update_check_running.load());
    auto statuses = h.shell.statuses();
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_EQ(statuses[0]["state"], "checking");
    EXPECT_EQ(statuses[1]["state"], "failed");
    // A failed check leaves the slot as it was.
    EXPECT_EQ(h.state->pending_update.lock()->value().version, "1.0.113");
  }
}

TEST(CheckUpdate, IsRefusedWhileAnotherCheckRunsAndLeavesThatChecksFlag) {
  UpdateHarness h;
  h.shell.open("settings");
  // Stands in for another check in progress. The refusal must neither clear this flag nor send a
  // status.
  h.state->update_check_running = true;
  Reply r = h.call("check_update");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error_text(), "Update check is already running");
  EXPECT_TRUE(h.state->update_check_running.load());
  EXPECT_TRUE(h.shell.statuses().empty());
}

// slot_kept is whether pending_update still holds a value after the refusal.
struct InstallRefusal {
  const char* name;
  std::function<void(UpdateHarness&)> setup;
  zavo_crm_lib::Caller caller;
  const char* error;
  bool slot_kept;
};

// Each case gets a fresh harness with an open settings window, and no refusal may send a status.
TEST(InstallUpdate, RefusesWithItsTextAndKeepsOrEmptiesTheSlotAsRuled) {
  InstallRefusal cases[] = {
      {"remote page", [](UpdateHarness& h) { h.state->pending_update.lock()->emplace(stored_update()); },
       Caller{"main", zavo_test::crm_url("/orders")}, "Forbidden", true},
      {"receipt waiting",
       [](UpdateHarness& h) {
         h.state->pending_update.lock()->emplace(stored_update());
         // One waiting job blocks the install while the found update stays in the slot.
         h.state->waiting_jobs = 1;
       },
       UpdateHarness::local_caller(), "Wait for printing to finish", true},
      {"nothing found yet", [](UpdateHarness&) {}, UpdateHarness::local_caller(), "Check for updates first", false},
      {"poisoned slot",
       [](UpdateHarness& h) {
         h.state->pending_update.lock()->emplace(stored_update());
         h.state->pending_update.poison();
       },
       UpdateHarness::local_caller(), "Updater unavailable", true},
  };
  for (auto& c : cases) {
    UpdateHarness h;
    h.shell.open("settings");
    c.setup(h);
    Reply r = h.call("install_update", c.caller);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error_text(), c.error) << c.name;
    // Reads the slot even in the poisoned case, where the value is expected to survive.
    EXPECT_EQ(h.state->pending_update.lock()->has_value(), c.slot_kept) << c.name;
    EXPECT_TRUE(h.shell.statuses().empty()) << c.name;
  }
}

// The install takes the update out of the slot before it downloads, so after the failure the
// second call finds nothing to install.
TEST(InstallUpdate, ATakenUpdateIsGoneAfterAFailedDownload) {
  UpdateHarness h;
  h.use_updater(UpdaterSettings{});  // the updater cannot be built: the download fails
  h.state->pending_update.lock()->emplace(stored_update());
  Reply first = h.call("install_update");
  EXPECT_FALSE(first.ok);
  EXPECT_NE(first.error_text().find("not configured"), std::string::npos) << first.error_text();
  Reply second = h.call("install_update");
  EXPECT_EQ(second.error_text(), "Check for updates first");
}

// A remote page is refused before the running flag is set and before any status is sent.
TEST(CheckUpdate, OnlyLocalPagesMayCheck) {
  UpdateHarness h;
  h.shell.open("settings");
  Reply r = h.call("check_update", Caller{"main", zavo_test::crm_url("/")});
  EXPECT_EQ(r.error_text(), "Forbidden");
  EXPECT_TRUE(h.shell.statuses().empty());
  EXPECT_FALSE(h.state->update_check_running.load());
}

// The cut-off is 900 s: 899'999 ms still installs now and 900'000 ms does not.
TEST(AutoUpdateRules, InstallNowOnlyBelow900WholeSeconds) {
  using std::chrono::milliseconds;
  struct Case {
    milliseconds elapsed;
    bool now;
  } cases[] = {{milliseconds(60'000), true}, {milliseconds(899'900), true}, {milliseconds(899'999), true},
               {milliseconds(900'000), false}, {milliseconds(21'660'000), false}};
  for (const auto& c : cases) EXPECT_EQ(install_now(c.elapsed), c.now) << c.elapsed.count();
}

// An install is allowed only with no waiting receipt, and then either now or with the hour from 3
// to 5. Hours 2 and 6 fail, 3 and 5 pass, and a waiting receipt blocks even now.
TEST(AutoUpdateRules, InstallNeedsNoWaitingReceiptAndNowOrTheNightHours) {
  struct Case {
    std::size_t waiting;
    int hour;
    bool now;
    bool allowed;
  } cases[] = {
      {0, 14, true, true},  {1, 14, true, false}, {0, 2, false, false}, {0, 3, false, true},
      {0, 5, false, true},  {0, 6, false, false}, {3, 4, false, false}, {0, 0, false, false},
      {0, 23, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(install_allowed(c.waiting, c.hour, c.now), c.allowed) << c.waiting << " " << c.hour << " " << c.now;
}

}  // namespace
}  // namespace zavo_crm_lib
