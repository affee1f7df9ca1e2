// The update commands end to end: the settings window's events, the pending update and the check flag,
// against a real HTTPS release server; installs go into a temporary install folder.
#include <future>

#include <gtest/gtest.h>

#include "app/commands_update.hpp"
#include "integration/updater/update_server_fixture.hpp"
#include "unit/updater/update_harness.hpp"

namespace zavo_crm_lib {
namespace {

using namespace zavo_test;

// Each test gets a fresh harness whose updater installs into a temporary folder, with the settings
// view open, so status events are recorded.
class UpdateFlow : public UpdateServerTest {
 protected:
  UpdateHarness h;
  TempDir install_dir;
  std::filesystem::path installed = install_dir / "zavo-crm";
  std::vector<std::filesystem::path> restarted;
  std::string installed_at_restart;  // the program file as the restart found it

  void SetUp() override {
    UpdateServerTest::SetUp();
    write_text(installed, "installed program 1.0.112");
    auto s = settings();
    s.install_path = installed;
    // The exec is replaced by a hook that records the program path and its contents at that
    // moment, then fails, so the install's behaviour after a failed restart is observed.
    s.restart = [this](const std::filesystem::path& program) {
      restarted.push_back(program);
      installed_at_restart = read_text(program);
      return err("restart stopped by the test");
    };
    h.use_updater(s);
    h.shell.open("settings");
  }

  // Builds the expected status event; version and percent are null unless given.
  static Json status(const char* state, Json version = nullptr, Json percent = nullptr) {
    return Json{{"state", state}, {"version", version}, {"percent", percent}};
  }
};

TEST_F(UpdateFlow, ACheckThatFindsAnUpdateStoresItAndSaysSo) {
  publish("1.0.113", program_package(1000));
  Reply r = h.call("check_update");
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value, "1.0.113");
  EXPECT_EQ(h.shell.statuses(), (std::vector<Json>{status("checking"), status("available", "1.0.113")}));
  ASSERT_TRUE(h.state->pending_update.lock()->has_value());
  EXPECT_EQ(h.state->pending_update.lock()->value().version, "1.0.113");
  EXPECT_FALSE(h.state->update_check_running.load());
}

TEST_F(UpdateFlow, UpToDateEmptiesTheSlotSoInstallAsksForACheck) {
  publish("1.0.113", program_package(1000));
  ASSERT_TRUE(h.call("check_update").ok);
  publish("1.0.112", program_package(1000));
  // Only the second check's events are compared.
  h.shell.clear_events();
  Reply r = h.call("check_update");
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(h.shell.statuses(), (std::vector<Json>{status("checking"), status("up-to-date")}));
  EXPECT_FALSE(h.state->pending_update.lock()->has_value());
  // An up-to-date answer cleared the stored update, so install has nothing to install.
  EXPECT_EQ(h.call("install_update").error_text(), "Check for updates first");
}

TEST_F(UpdateFlow, WithTheSettingsWindowClosedNoEventIsSentAndTheReplyStands) {
  publish("1.0.113", program_package(1000));
  h.shell.close("settings");
  Reply r = h.call("check_update");
  EXPECT_EQ(r.value, "1.0.113");
  EXPECT_TRUE(h.shell.events().empty());
}

// A failed check ends the "checking" it sent with "failed", so the settings view never keeps it.
TEST_F(UpdateFlow, AFailedCheckEndsItsCheckingAndKeepsTheStoredUpdate) {
  publish("1.0.113", program_package(1000));
  ASSERT_TRUE(h.call("check_update").ok);
  // From here the manifest answers 500 with an empty body.
  server->route(kManifestPath, TestResponse{500, {}, ""});
  h.shell.clear_events();
  Reply r = h.call("check_update");
  EXPECT_EQ(r.error_text(), "Unable to check for updates: HTTP status 500");
  EXPECT_EQ(h.shell.statuses(), (std::vector<Json>{status("checking"), status("failed")}));
  EXPECT_EQ(h.state->pending_update.lock()->value().version, "1.0.113");
  EXPECT_FALSE(h.state->update_check_running.load());
}

TEST_F(UpdateFlow, APoisonedSlotDropsTheCheckResultAndFreesTheFlag) {
  publish("1.0.113", program_package(1000));
  // A poisoned slot refuses the lock, so the found update cannot be stored; the check must still
  // send "failed" and clear the running flag.
  h.state->pending_update.poison();
  Reply r = h.call("check_update");
  EXPECT_EQ(r.error_text(), "Updater unavailable");
  EXPECT_EQ(h.shell.statuses(), (std::vector<Json>{status("checking"), status("failed")}));
  EXPECT_FALSE(h.state->update_check_running.load());
}

TEST_F(UpdateFlow, ASecondCheckWhileOneRunsIsRefusedAndTheFirstProceeds) {
  publish("1.0.113", program_package(1000));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> arrived;
  auto arrived_future = arrived.get_future();
  // The hook is held by shared pointer so every copy of the route shares one flag, and arrived is
  // set only once.
  auto once = std::make_shared<std::once_flag>();
  TestResponse held{200, {}, manifest("1.0.113", signer.sign_release(program_package(1000), "1.0.113"))};
  held.before_send = [&, released, once] {
    std::call_once(*once, [&] { arrived.set_value(); });
    // Holds the first check at the server until the test releases it.
    released.wait();
  };
  server->route(kManifestPath, held);

  auto first = h.start("check_update");
  // Once the first check has reached the server, the running flag is certainly set when the second
  // call comes.
  arrived_future.wait();  // the first check is at the server now
  Reply second = h.call("check_update");
  EXPECT_EQ(second.error_text(), "Update check is already running");
  EXPECT_TRUE(h.state->update_check_running.load());
  release.set_value();
  Reply r = first.get();
  ASSERT_TRUE(r.ok) << r.error_text();
  EXPECT_EQ(r.value, "1.0.113");
  // One "checking" only: the refused check sent nothing.
  EXPECT_EQ(h.shell.statuses(), (std::vector<Json>{status("checking"), status("available", "1.0.113")}));
  EXPECT_FALSE(h.state->update_check_running.load());
}

TEST_F(UpdateFlow, InstallIsRefusedWhileAReceiptWaitsAndTheUpdateStays) {
  publish("1.0.113", program_package(1000));
  ASSERT_TRUE(h.call("check_update").ok);
  // A waiting receipt refuses the install before any download starts, which the zero package count
  // confirms.
  h.state->waiting_jobs = 1;
  EXPECT_EQ(h.call("install_update").error_text(), "Wait for printing to finish");
  EXPECT_TRUE(h.state->pending_update.lock()->has_value());
  EXPECT_EQ(server->count(kPackagePath), 0u);
  h.state->waiting_jobs = 0;
  EXPECT_EQ(h.call("install_update").error_text(), "restart stopped by the test");
}

// A receipt admitted during the download or after the install is not cut by the restart: the
// waiting receipts are looked at again before the package goes in and right before the exec. The
// program stays as it was, and the update stays for a later try, offered again.
TEST_F(UpdateFlow, AReceiptAdmittedDuringTheInstallStopsTheRestart) {
  struct Case {
    const char* name;
    bool during_download;  // else: between the install and the exec
  } cases[] = {{"during the download", true}, {"right before the exec", false}};
  for (const auto& c : cases) {
    TestResponse r;
    auto once = std::make_shared<std::once_flag>();
    // The first request to the package path admits a receipt, which the check made before the
    // package goes in must catch.
    if (c.during_download) r.before_send = [this, once] { std::call_once(*once, [this] { h.state->waiting_jobs = 1; }); };
    publish("1.0.113", program_package(2000), "", nullptr, r);
    if (!c.during_download) set_before_restart([this] { h.state->waiting_jobs = 1; });
    restarted.clear();
    ASSERT_TRUE(h.call("check_update").ok) << c.name;
    h.shell.clear_events();
    EXPECT_EQ(h.call("install_update").error_text(), "Wait for printing to finish") << c.name;
    // Cleared so the next case and the final install are not stopped by the same hook.
    set_before_restart({});
    EXPECT_TRUE(restarted.empty()) << c.name;
    EXPECT_EQ(read_text(installed), "installed program 1.0.112") << c.name;
    // No temporary or kept copy is left beside the program.
    EXPECT_EQ(install_dir.names(), std::set<std::string>{"zavo-crm"}) << c.name;
    EXPECT_EQ(h.shell.statuses().back(), status("available", "1.0.113")) << c.name;
    h.state->waiting_jobs = 0;
    EXPECT_EQ(h.call("install_update").error_text(), "restart stopped by the test") << c.name;
  }
}

// A manifest that trickles in is given up at the whole-transfer limit: the check ends, and the next
// one is not refused as "already running".
TEST_F(UpdateFlow, ATricklingManifestIsGivenUp) {
  auto s = settings();
  s.install_path = installed;
  // At one byte every 300 ms only about seven bytes arrive within the 2 s limit, so the manifest
  // cannot finish.
  s.manifest_time_limit = std::chrono::seconds(2);
  h.use_updater(s);
  TestResponse slow{200, {}, manifest("1.0.113", signer.sign_release(program_package(1000), "1.0.113"))};
  slow.piece = 1;
  slow.piece_pause = std::chrono::milliseconds(300);
  server->route(kManifestPath, slow);
  Reply r = h.call("check_update");
  // rfind at position 0 tests that the error starts with the prefix.
  EXPECT_EQ(r.error_text().rfind("Unable to check for updates: ", 0), 0u) << r.error_text();
  EXPECT_NE(r.error_text().find("timed out"), std::string::npos) << r.error_text();
  EXPECT_FALSE(h.state->update_check_running.load());
  EXPECT_EQ(h.shell.statuses().back(), status("failed"));
}

TEST_F(UpdateFlow, InstallDownloadsWithProgressReplacesTheProgramAndRestartsIt) {
  struct Case {
    const char* name;
    bool chunked;
  } cases[] = {{"with a total", false}, {"without a total", true}};
  for (const auto& c : cases) {
    auto package = program_package(300'000);
    TestResponse r;
    r.chunked = c.chunked;
    // 300000 bytes in 20000-byte pieces give the download 15 pieces, which lets several progress
    // events be sent.
    r.piece = 20'000;
    publish("1.0.113", package, "", nullptr, r);
    // Restored in each case, since the earlier case's failed restart is checked against this text.
    write_text(installed, "installed program 1.0.112");
    restarted.clear();
    ASSERT_TRUE(h.call("check_update").ok) << c.name;
    h.shell.clear_events();

    Reply reply = h.call("install_update");
    EXPECT_EQ(reply.error_text(), "restart stopped by the test") << c.name;
    // At the moment of the restart the program file held the downloaded package, byte for byte.
    EXPECT_EQ(installed_at_restart, std::string(package.begin(), package.end())) << c.name;
    EXPECT_EQ(restarted, std::vector<std::filesystem::path>{installed}) << c.name;
    // The restart failed, so the program that runs is the installed one again.
    EXPECT_EQ(read_text(installed), "installed program 1.0.112") << c.name;
    EXPECT_EQ(install_dir.names(), std::set<std::string>{"zavo-crm"}) << c.name;

    auto statuses = h.shell.statuses();
    // More than two events: at least two "downloading" events plus the final "failed".
    ASSERT_GT(statuses.size(), 2u) << c.name;
    // The failed restart ends the download's state.
    EXPECT_EQ(statuses.back(), status("failed", "1.0.113")) << c.name;
    statuses.pop_back();
    double last = 0;
    for (const auto& s : statuses) {
      EXPECT_EQ(s["state"], "downloading") << c.name;
      EXPECT_EQ(s["version"], "1.0.113") << c.name;
      if (c.chunked) {
        EXPECT_TRUE(s["percent"].is_null()) << c.name;
      } else {
        ASSERT_TRUE(s["percent"].is_number_float()) << c.name;
        // With a known total, the percent must rise strictly and end at exactly 100.
        EXPECT_GT(s["percent"].get<double>(), last) << c.name;
        last = s["percent"].get<double>();
      }
    }
    if (!c.chunked) {
      EXPECT_DOUBLE_EQ(last, 100.0) << c.name;
    }
    // The update leaves the slot once the install begins, even though the restart failed.
    EXPECT_FALSE(h.state->pending_update.lock()->has_value()) << c.name;
  }
}

TEST_F(UpdateFlow, APackageInOneChunkGivesASingleEventAt100Percent) {
  // A 500-byte package is sent in one write, so only one progress event is expected.
  publish("1.0.113", program_package(500));
  ASSERT_TRUE(h.call("check_update").ok);
  h.shell.clear_events();
  h.call("install_update");
  EXPECT_EQ(h.shell.statuses(),
            (std::vector<Json>{status("downloading", "1.0.113", 100.0), status("failed", "1.0.113")}));
}

TEST_F(UpdateFlow, ABadSignatureLeavesTheProgramUntouchedAndTheUpdateGone) {
  // The signature is made for 1.0.114 while the manifest offers 1.0.113.
  publish("1.0.113", program_package(20'000), "1.0.114");
  ASSERT_TRUE(h.call("check_update").ok);
  Reply r = h.call("install_update");
  EXPECT_EQ(r.error_text(), "Update signature invalid: the signature was made for version 1.0.114, not 1.0.113");
  // The refused package ends the download's state: no "Downloading update… 100%" stays.
  EXPECT_EQ(h.shell.statuses().back(), status("failed", "1.0.113"));
  EXPECT_EQ(read_text(installed), "installed program 1.0.112");
  EXPECT_TRUE(restarted.empty());
  EXPECT_EQ(h.call("install_update").error_text(), "Check for updates first");
}

TEST_F(UpdateFlow, AFailedInstallationIsTheReplyAndNothingRestarts) {
  publish("1.0.113", program_package(2000));
  ASSERT_TRUE(h.call("check_update").ok);
  auto s = settings();
  // The folder does not exist, so writing the new program beside the install path fails before any
  // restart.
  s.install_path = install_dir / "missing-folder" / "zavo-crm";
  s.restart = [this](const std::filesystem::path& p) {
    restarted.push_back(p);
    return err("restart stopped by the test");
  };
  h.use_updater(s);
  Reply r = h.call("install_update");
  EXPECT_EQ(r.error_text().rfind("Unable to install the update: unable to create a file in ", 0), 0u) << r.error_text();
  EXPECT_TRUE(restarted.empty());
  EXPECT_EQ(h.call("install_update").error_text(), "Check for updates first");
}

// The restart comes only after the receipt road stopped admitting jobs; a restart that failed leaves the
// program printing again.
TEST_F(UpdateFlow, TheRestartFindsPrintingStoppedAndAFailedOneResumesIt) {
  publish("1.0.113", program_package(2000));
  ASSERT_TRUE(h.call("check_update").ok);
  auto s = settings();
  s.install_path = installed;
  bool closed_at_restart = false;
  s.restart = [&](const std::filesystem::path&) {
    // Records whether printing was stopped at the moment of the restart; the check after the call
    // shows the failed restart opened it again.
    closed_at_restart = h.state->print_gate.closed();
    return err("restart stopped by the test");
  };
  h.use_updater(s);
  EXPECT_EQ(h.call("install_update").error_text(), "restart stopped by the test");
  EXPECT_TRUE(closed_at_restart);
  EXPECT_FALSE(h.state->print_gate.closed());
}

}  // namespace
}  // namespace zavo_crm_lib
