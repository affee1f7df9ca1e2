// A real signed update installed into a temporary install folder: a copy of a program runs, finds the
// update on the test server, replaces its own file and restarts into the new program by exec; a
// package for another machine is refused, and a program that cannot start gives way to the old one. A
// new program that fails its trial (ends, is killed, hangs) is replaced by the old one, which starts
// again by itself and is not offered the failed version again.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "integration/updater/update_server_fixture.hpp"
#include "updater/update_trial_watch.hpp"

extern char** environ;

namespace zavo_crm_lib {
namespace {

using namespace zavo_test;

class InstallAndRestart : public UpdateServerTest {
 protected:
  TempDir install_dir, work_dir;
  std::filesystem::path program = install_dir / "zavo-crm";
  std::filesystem::path marker = work_dir / "restarted";
  std::filesystem::path state = work_dir / "restarted.state";
  std::filesystem::path output = work_dir / "output";
  std::string original;

  // The new program writes the arguments it was started with and the state saved before the restart.
  std::vector<std::uint8_t> new_program = bytes(read_text(RESTARTED_PROGRAM_PATH));
  static constexpr const char* kStarted = "probe 1.0.112 started as ";

  void SetUp() override {
    UpdateServerTest::SetUp();
    std::filesystem::copy_file(RESTART_PROBE_PATH, program);
    original = read_text(program);
  }

  // The installed program is the one from before, alone in its folder, and nothing new started.
  void expect_the_old_program(const std::string& name) {
    EXPECT_EQ(read_text(program), original) << name;
    EXPECT_EQ(install_dir.names(), std::set<std::string>{"zavo-crm"}) << name;
    EXPECT_FALSE(std::filesystem::exists(marker)) << name;
  }

  void SetUpEnvironment(const char* trial) {
    if (trial) ::setenv("ZAVO_TEST_TRIAL", trial, 1);
    else ::unsetenv("ZAVO_TEST_TRIAL");
  }
  void TearDown() override {
    ::unsetenv("ZAVO_TEST_TRIAL");
    UpdateServerTest::TearDown();
  }

  static std::string last_line(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
  }

  std::string output_text() { return read_text(output); }

  // Starts the installed program with the test's arguments, its output going to `output`.
  pid_t spawn_program() {
    std::vector<std::string> args = {program.string(), server->url(kManifestPath), tls().ca_file(),
                                     signer.public_key(), marker.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }

  // Waits for a started program's end; its exit status (-2: killed by a signal).
  static int wait_program(pid_t pid) {
    if (pid < 0) return -1;
    int status = 0;
    // A hang guard only: the program is ended after a minute.
    for (int i = 0; i < 6000; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -3;
  }

  // Runs the installed program to its end; its exit status (-2: killed by a signal).
  int run_program() { return wait_program(spawn_program()); }

  // Waits (up to a minute, a hang guard) until `done` holds.
  static bool wait_until(const std::function<bool()>& done) {
    for (int i = 0; i < 6000; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

  static bool process_gone(long pid) { return pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH); }

  std::set<std::string> record_names() {
    return {"zavo-crm", ".zavo-crm.replaced", ".zavo-crm.trial.json"};
  }
};

// The state is saved before the exec, which skips the shutdown that saves it; the replaced program
// stays beside the new one until the new one has started, and the new one removes it.
TEST_F(InstallAndRestart, ReplacesTheProgramAndStartsTheNewOneWithTheSameArguments) {
  publish("1.0.113", new_program);
  ASSERT_EQ(run_program(), 0) << read_text(output);
  EXPECT_EQ(read_text(program), std::string(new_program.begin(), new_program.end()));
  EXPECT_EQ(install_dir.names(), std::set<std::string>{"zavo-crm"});
  EXPECT_EQ(read_text(marker), "restarted\n" + server->url(kManifestPath) + "\n" + tls().ca_file() + "\n" +
                                   signer.public_key() + "\n" + marker.string() + "\n" +
                                   "state: saved before the restart\n");
}

// A validly signed package that this machine cannot run is never written over the program (the
// unit tests go through the other kinds of package that are refused).
// A new program that fails its trial in any way gives way to the old one without anybody: the watcher
// puts it back, it starts again (its start record), finds the same version again on the server and
// does not install it (the status says it was rolled back). Each row starts from the old program.
TEST_F(InstallAndRestart, AFailedTrialBringsTheOldProgramBack) {
  // A program whose library the system's loader cannot find: it ends before its main with 127.
  std::string false_program = read_text("/bin/false");
  const std::string libc = std::string("libc.so.6") + '\0';
  auto at = false_program.find(libc);
  ASSERT_NE(at, std::string::npos);
  std::string loader_fails = false_program;
  loader_fails.replace(at, libc.size(), std::string("libq.so.6") + '\0');
  struct Case {
    const char* name;
    std::vector<std::uint8_t> package;
    const char* trial;  // what the new program does (restarted_program.cpp)
    int new_program_exit;
    const char* reason;
  } cases[] = {
      // The test collects the new program the moment it ends, and the reason still names the end.
      {"exits 1", bytes(false_program), nullptr, 1, "it ended before it confirmed its start (exit code 1)"},
      {"the loader fails before main", bytes(loader_fails), nullptr, 127, "it ended before it confirmed its start (exit code 127)"},
      {"killed by SIGSEGV after its start", new_program, "segv", -2, "it ended before it confirmed its start (signal 11, SIGSEGV)"},
      {"hangs before its start", new_program, "hang", -2, "it did not start within 10 s"},
  };
  for (auto& c : cases) {
    std::filesystem::remove(program);
    std::filesystem::remove(install_dir / ".zavo-crm.rolled-back.json");
    std::filesystem::copy_file(RESTART_PROBE_PATH, program);
    std::filesystem::remove(output);
    publish("1.0.113", c.package);
    SetUpEnvironment(c.trial);
    EXPECT_EQ(run_program(), c.new_program_exit) << c.name << ": " << output_text();
    const auto ended = std::chrono::steady_clock::now();
    // The old program runs again: its second start record, then its check, which ends it.
    std::string out;
    for (int i = 0; i < 3000 && (out = output_text()).find("check: ") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto back = std::chrono::steady_clock::now();
    std::cout << c.name << ": the old program checked again "
              << std::chrono::duration_cast<std::chrono::milliseconds>(back - ended).count()
              << " ms after the new one ended" << std::endl;
    std::size_t first = out.find(kStarted);
    EXPECT_NE(first, std::string::npos) << c.name << ": " << out;
    EXPECT_NE(out.find(kStarted, first + 1), std::string::npos) << c.name << ": no second start record: " << out;
    EXPECT_NE(out.find(std::string("update 1.0.113 failed its trial: ") + c.reason), std::string::npos)
        << c.name << ": " << out;
    EXPECT_NE(out.find("; 1.0.112 is put back and started"), std::string::npos) << c.name << ": " << out;
    EXPECT_NE(out.find("status: {\"state\":\"rolled-back\",\"version\":\"1.0.113\",\"percent\":null}\ncheck: null"),
              std::string::npos)
        << c.name << ": " << out;
    EXPECT_EQ(read_text(program), original) << c.name;
    EXPECT_EQ(install_dir.names(), (std::set<std::string>{"zavo-crm", ".zavo-crm.rolled-back.json"})) << c.name;
    EXPECT_FALSE(std::filesystem::exists(marker)) << c.name;
  }
}

// A second start while the new program is on trial leaves the kept program and the start to the program
// on trial (were it to take the running instance's place, the program on trial would end as a second
// start and fail its trial); the new program's own confirmation removes the kept one.
TEST_F(InstallAndRestart, ASecondStartDuringTheTrialLeavesTheKeptProgram) {
  publish("1.0.113", new_program);
  SetUpEnvironment("second");
  ASSERT_EQ(run_program(), 0) << output_text();
  EXPECT_EQ(read_text(marker).substr(0, read_text(marker).find('\n')), "after a second start the kept program is there; the second start left it to the trial");
  EXPECT_EQ(install_dir.names(), std::set<std::string>{"zavo-crm"});
}

// The computer stops (the program and its watcher are killed together) while a release that hangs
// after its start is on trial: the next start by the user brings the old program back at once, as the
// program on disk, and that version is not offered again.
TEST_F(InstallAndRestart, APowerCutDuringTheTrialBringsTheOldProgramBackAtTheNextStart) {
  publish("1.0.113", new_program);
  SetUpEnvironment("hang-after-start");
  pid_t pid = spawn_program();
  std::optional<TrialRecord> trial;
  ASSERT_TRUE(wait_until([&] {
    trial = read_trial_record(program);
    return trial && trial->started && trial->watcher > 0;
  })) << output_text();
  ASSERT_EQ(::kill(static_cast<pid_t>(trial->watcher), SIGKILL), 0);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_EQ(wait_program(pid), -2);
  ASSERT_TRUE(wait_until([&] { return process_gone(trial->watcher); }));
  EXPECT_EQ(install_dir.names(), record_names());

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run_program(), 3) << output_text();
  std::cout << "power cut during the trial: the user's start ran the old program's check after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
            << " ms" << std::endl;
  const std::string out = output_text();
  EXPECT_NE(out.find("update 1.0.113 failed its trial: it was cut off after its start"), std::string::npos) << out;
  EXPECT_NE(out.find("status: {\"state\":\"rolled-back\",\"version\":\"1.0.113\",\"percent\":null}\ncheck: null"),
            std::string::npos)
      << out;
  EXPECT_EQ(read_text(program), original);
  EXPECT_EQ(install_dir.names(), (std::set<std::string>{"zavo-crm", ".zavo-crm.rolled-back.json"}));
}

// The computer stops after the package replaced the program and before the exec: the trial was
// written down first, so the next start carries it on under a new watcher (the new program never had
// its start). A release that works confirms then; one that fails gives way to the old program.
TEST_F(InstallAndRestart, APowerCutBeforeTheExecLeavesATrialThatTheNextStartCarriesOn) {
  struct Case {
    const char* name;
    const char* trial;
    bool works;
  } cases[] = {{"a release that works", nullptr, true}, {"a release killed after its start", "segv", false}};
  for (const auto& c : cases) {
    std::filesystem::remove(program);
    std::filesystem::remove(install_dir / ".zavo-crm.rolled-back.json");
    std::filesystem::copy_file(RESTART_PROBE_PATH, program);
    std::filesystem::remove(output);
    std::filesystem::remove(marker);
    publish("1.0.113", new_program);
    SetUpEnvironment(c.trial);
    ::setenv("ZAVO_TEST_CUT", "before-exec", 1);
    EXPECT_EQ(run_program(), -2) << c.name << ": " << output_text();
    ::unsetenv("ZAVO_TEST_CUT");
    EXPECT_EQ(read_text(program), std::string(new_program.begin(), new_program.end())) << c.name;
    EXPECT_EQ(install_dir.names(), record_names()) << c.name;
    auto trial = read_trial_record(program);
    ASSERT_TRUE(trial) << c.name;
    EXPECT_FALSE(trial->started) << c.name;

    const int user_start = run_program();
    if (c.works) {
      EXPECT_EQ(user_start, 0) << c.name << ": " << output_text();
      EXPECT_EQ(install_dir.names(), std::set<std::string>{"zavo-crm"}) << c.name;
      EXPECT_EQ(read_text(program), std::string(new_program.begin(), new_program.end())) << c.name;
      EXPECT_NE(output_text().find("update 1.0.113 works"), std::string::npos) << c.name << ": " << output_text();
    } else {
      EXPECT_EQ(user_start, -2) << c.name;
      ASSERT_TRUE(wait_until([&] { return output_text().find("check: ") != std::string::npos; })) << output_text();
      EXPECT_NE(output_text().find("update 1.0.113 failed its trial: it ended before it confirmed its start"),
                std::string::npos)
          << c.name << ": " << output_text();
      EXPECT_EQ(read_text(program), original) << c.name;
      EXPECT_EQ(install_dir.names(), (std::set<std::string>{"zavo-crm", ".zavo-crm.rolled-back.json"})) << c.name;
    }
  }
}

// A quit during the trial is no failure: the old program is not started against it, the release is
// not remembered as failed, and the next start carries the trial on to its confirmation.
TEST_F(InstallAndRestart, AQuitDuringTheTrialLeavesTheTrialToTheNextStart) {
  publish("1.0.113", new_program);
  SetUpEnvironment("quit-once");
  EXPECT_EQ(run_program(), 0) << output_text();
  auto trial = read_trial_record(program);
  ASSERT_TRUE(trial);
  EXPECT_TRUE(trial->quit);
  // The watcher stands down without starting anything.
  ASSERT_TRUE(wait_until([&] { return process_gone(trial->watcher); }));
  const std::string out = output_text();
  EXPECT_EQ(out.find(kStarted, out.find(kStarted) + 1), std::string::npos) << "the old program started again: " << out;
  EXPECT_EQ(out.find("failed its trial"), std::string::npos) << out;
  EXPECT_EQ(install_dir.names(), record_names());

  EXPECT_EQ(run_program(), 0) << output_text();
  EXPECT_EQ(install_dir.names(), std::set<std::string>{"zavo-crm"});
  EXPECT_EQ(read_text(program), std::string(new_program.begin(), new_program.end()));
  EXPECT_NE(read_text(marker).find("restarted\n"), std::string::npos);
}

// A release whose program reports another version than its manifest's is kept, once: that manifest
// version is not offered again, so it is not installed every minute.
TEST_F(InstallAndRestart, AMislabelledReleaseIsInstalledOnce) {
  publish("1.0.113", new_program);
  SetUpEnvironment("mislabelled");
  ASSERT_EQ(run_program(), 0) << output_text();
  EXPECT_EQ(install_dir.names(), (std::set<std::string>{"zavo-crm", ".zavo-crm.mislabelled.json"}));
  auto s = settings();
  s.install_path = program;
  auto found = updater(s).check();
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_FALSE(found->has_value());
  publish("1.0.114", new_program);
  found = updater(s).check();
  ASSERT_TRUE(found.ok() && found->has_value());
  EXPECT_EQ((*found)->version, "1.0.114");
}

TEST_F(InstallAndRestart, APackageForAnotherMachineIsNotInstalled) {
  auto package = program_package(4096);
  const std::uint16_t own = elf_half(package, kElfMachine);
  set_elf_half(package, kElfMachine, another_machine(own));
  publish("1.0.113", package);
  EXPECT_EQ(run_program(), 4) << read_text(output);
  EXPECT_EQ(last_line(read_text(output)),
            "install: Unable to install the update: the package is not a program for this machine: a program for ELF "
            "machine " + std::to_string(another_machine(own)) + ", not " + std::to_string(own));
  expect_the_old_program("another machine");
  EXPECT_FALSE(std::filesystem::exists(state)) << "no restart was prepared";
}

// A program for this machine that the system cannot start (here: its header alone, without the
// program headers it names): the exec fails and the program from before is put back.
TEST_F(InstallAndRestart, AProgramThatCannotStartGivesWayToTheOldOne) {
  publish("1.0.113", own_elf_header());
  EXPECT_EQ(run_program(), 4) << read_text(output);
  EXPECT_EQ(last_line(read_text(output)),
            "install: Unable to restart: unable to start " + program.string() + ": Exec format error");
  expect_the_old_program("header alone");
}

TEST_F(InstallAndRestart, AnUnverifiedPackageIsNeitherInstalledNorStarted) {
  TestSigner other;
  struct Case {
    const char* name;
    std::function<void()> publish_it;
    const char* error;
  } cases[] = {
      {"another version", [&] { publish("1.0.113", new_program, "1.0.114"); },
       "install: Update signature invalid: the signature was made for version 1.0.114, not 1.0.113"},
      {"another key", [&] { publish("1.0.113", new_program, "", &other); },
       "install: Update signature invalid: the signature was made with another key"},
  };
  for (auto& c : cases) {
    c.publish_it();
    EXPECT_EQ(run_program(), 4) << c.name << ": " << read_text(output);
    EXPECT_EQ(last_line(read_text(output)), c.error) << c.name;
    expect_the_old_program(c.name);
  }
}

}  // namespace
}  // namespace zavo_crm_lib
