// A real signed update installed into a temporary install folder: a copy of a program runs, finds the
// update on the test server, replaces its own file and restarts into the new program by exec.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "integration/updater/update_server_fixture.hpp"

extern char** environ;

namespace zavo_crm_lib {
namespace {

using namespace zavo_test;

class InstallAndRestart : public UpdateServerTest {
 protected:
  TempDir install_dir, work_dir;
  std::filesystem::path program = install_dir / "zavo-crm";
  std::filesystem::path marker = work_dir / "restarted";
  std::filesystem::path output = work_dir / "output";
  std::string original;

  // The new program: a script that writes the arguments it was started with.
  std::vector<std::uint8_t> new_program = bytes("#!/bin/sh\nprintf '%s\\n' restarted \"$@\" > \"$4\"\n");

  void SetUp() override {
    UpdateServerTest::SetUp();
    std::filesystem::copy_file(RESTART_PROBE_PATH, program);
    original = read_text(program);
  }

  // Runs the installed program to its end; its exit status.
  int run_program() {
    std::vector<std::string> args = {program.string(), server->url(kManifestPath), tls().ca_file(),
                                     signer.public_key(), marker.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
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
};

TEST_F(InstallAndRestart, ReplacesTheProgramAndStartsTheNewOneWithTheSameArguments) {
  publish("1.0.113", new_program);
  ASSERT_EQ(run_program(), 0) << read_text(output);
  EXPECT_EQ(read_text(program), std::string(new_program.begin(), new_program.end()));
  EXPECT_EQ(install_dir.names(), std::set<std::string>{"zavo-crm"});
  EXPECT_EQ(read_text(marker), "restarted\n" + server->url(kManifestPath) + "\n" + tls().ca_file() + "\n" +
                                   signer.public_key() + "\n" + marker.string() + "\n");
}

TEST_F(InstallAndRestart, AnUnverifiedPackageIsNeitherInstalledNorStarted) {
  TestSigner other;
  struct Case {
    const char* name;
    std::function<void()> publish_it;
    const char* error;
  } cases[] = {
      {"another version", [&] { publish("1.0.113", new_program, "1.0.114"); },
       "install: Update signature invalid: the signature was made for version 1.0.114, not 1.0.113\n"},
      {"another key", [&] { publish("1.0.113", new_program, "", &other); },
       "install: Update signature invalid: the signature was made with another key\n"},
  };
  for (auto& c : cases) {
    c.publish_it();
    EXPECT_EQ(run_program(), 4) << c.name << ": " << read_text(output);
    EXPECT_EQ(read_text(output), c.error) << c.name;
    EXPECT_EQ(read_text(program), original) << c.name;
    EXPECT_EQ(install_dir.names(), std::set<std::string>{"zavo-crm"}) << c.name;
    EXPECT_FALSE(std::filesystem::exists(marker)) << c.name;
  }
}

}  // namespace
}  // namespace zavo_crm_lib
