/*
 * Tests the install side of the updater. It covers replacing the program file in one step while
 * keeping its permissions, optionally keeping the old program beside it as a hidden file, and
 * checking that a package is an ELF executable for the running machine. It also drives an Updater
 * that verifies a signed package, installs it and restarts through an injected restart function.
 * The ReplaceFile tests compare dir.names() afterwards to prove that no temporary or kept file is
 * left behind. UpdaterInstall builds a fresh Updater per case, and the quit tests run inside
 * death-test child processes because end_installs cannot be undone.
 */
#include "updater/installer.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "build_config.hpp"
#include "support/elf_package.hpp"
#include "support/temp_dir.hpp"
#include "unit/updater/test_signer.hpp"
#include "updater/updater.hpp"

namespace zavo_crm_lib {
namespace {

using zavo_test::bytes;
using zavo_test::program_package;
using zavo_test::read_text;
using zavo_test::TempDir;
using zavo_test::TestSigner;
using zavo_test::write_text;

// Keeps only the permission bits (including setuid, setgid and sticky) and drops the file type, so
// a regular file with mode 0100750 gives 0750, which is what the tests compare against.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// The new content is longer than the old, so a read of the whole file shows it was replaced rather
// than partly overwritten. A folder holding only the target shows that the temporary file was
// renamed into place or removed.
TEST(ReplaceFile, ReplacesTheTargetKeepingItsPermissionsAndLeavesNoTemporaryFile) {
  TempDir dir;
  auto target = dir / "zavo-crm";
  write_text(target, "old program");
  ::chmod(target.c_str(), 0750);
  auto package = bytes("new program, longer than the old one");
  ASSERT_TRUE(replace_file_atomically(target, package).ok());
  EXPECT_EQ(read_text(target), "new program, longer than the old one");
  EXPECT_EQ(mode_of(target), 0750u);
  EXPECT_EQ(dir.names(), std::set<std::string>{"zavo-crm"});
}

// With no existing file to take permissions from, the new program still has to be runnable, so it
// gets 0755.
TEST(ReplaceFile, AMissingTargetIsMadeExecutable) {
  TempDir dir;
  ASSERT_TRUE(replace_file_atomically(dir / "zavo-crm", bytes("program")).ok());
  EXPECT_EQ(mode_of(dir / "zavo-crm"), 0755u);
}

// A non-empty directory at the target path cannot be replaced by a file, so the final step fails.
// rfind at position 0 is a prefix test on the error, whose tail is the system's own reason.
TEST(ReplaceFile, AFailedRenameLeavesTheTargetAndNoTemporaryFile) {
  TempDir dir;
  auto target = dir / "zavo-crm";
  std::filesystem::create_directory(target);
  write_text(target / "inside", "kept");
  Status s = replace_file_atomically(target, bytes("program"));
  ASSERT_FALSE(s.ok());
  // The message names the target and is followed by ": " and the system's reason, so only the
  // prefix is fixed.
  EXPECT_EQ(s.error().rfind("unable to replace " + target.string() + ": ", 0), 0u) << s.error();
  EXPECT_EQ(read_text(target / "inside"), "kept");
  EXPECT_EQ(dir.names(), std::set<std::string>{"zavo-crm"});
}

// Here the failure comes earlier, when the temporary file is created, so the error names the
// missing folder rather than the target.
TEST(ReplaceFile, AMissingFolderIsAnError) {
  TempDir dir;
  Status s = replace_file_atomically(dir / "missing" / "zavo-crm", bytes("program"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind("unable to create a file in " + (dir / "missing").string() + ": ", 0), 0u) << s.error();
}

// With the replaced program kept, the old file stays beside the new one, hidden, until it is put back
// or discarded.
TEST(ReplaceFile, KeepsTheReplacedProgramBesideUntilPutBackOrDiscarded) {
  // Both cases below share one folder. Each pass restores the old program first, so the passes do
  // not depend on each other.
  TempDir dir;
  auto target = dir / "zavo-crm";
  // The kept copy is hidden beside the target under the name "." + file name + ".replaced", so it
  // stays in the same folder (and on the same file system) as the program.
  EXPECT_EQ(replaced_program_path(target), dir / ".zavo-crm.replaced");
  // The two cases do the same install and differ only in the follow-up step and in which program
  // must end up installed.
  struct Case {
    const char* name;
    std::function<Status()> then;
    const char* program;
  } cases[] = {
      {"put back", [&] { return put_back_replaced_program(target); }, "old program"},
      {"discarded", [&] { discard_replaced_program(target); return Status(); }, "new program"},
  };
  for (const auto& c : cases) {
    write_text(target, "old program");
    // A leftover from an earlier update sits in the kept slot. The check below reads "old program"
    // there, showing that a new install overwrites the leftover instead of refusing or keeping it.
    write_text(replaced_program_path(target), "an earlier update's leftover");
    ::chmod(target.c_str(), 0750);
    // keep_replaced moves the old program into the hidden slot instead of letting the replacement
    // drop it.
    ASSERT_TRUE(replace_file_atomically(target, bytes("new program"), /*keep_replaced=*/true).ok()) << c.name;
    EXPECT_EQ(read_text(target), "new program") << c.name;
    EXPECT_EQ(read_text(replaced_program_path(target)), "old program") << c.name;
    EXPECT_EQ(dir.names(), (std::set<std::string>{"zavo-crm", ".zavo-crm.replaced"})) << c.name;
    // Putting back restores the old program under the target name. Discarding deletes the hidden
    // copy and leaves the new program.
    ASSERT_TRUE(c.then().ok()) << c.name;
    EXPECT_EQ(read_text(target), c.program) << c.name;
    // Either way the mode stays 0750: the put-back program still has its own mode, and the new one
    // got the old mode when it replaced the target.
    EXPECT_EQ(mode_of(target), 0750u) << c.name;
    EXPECT_EQ(dir.names(), std::set<std::string>{"zavo-crm"}) << c.name;
  }
  // Nothing kept: nothing to put back, nothing to discard.
  EXPECT_TRUE(put_back_replaced_program(target).ok());
  discard_replaced_program(target);
  EXPECT_EQ(read_text(target), "new program");
}

// When the replacement fails even with keep_replaced set, no hidden copy may be left. A stray copy
// could later be put back over a program that was never replaced.
TEST(ReplaceFile, AFailedRenameKeepsNothingBeside) {
  TempDir dir;
  auto target = dir / "zavo-crm";
  std::filesystem::create_directory(target);
  ASSERT_FALSE(replace_file_atomically(target, bytes("program"), /*keep_replaced=*/true).ok());
  EXPECT_EQ(dir.names(), std::set<std::string>{"zavo-crm"});
}

// The package must be a program for the machine that runs this process: ELF, the same class, byte
// order and machine, and of an executable type (fixed or position-independent).
TEST(ProgramCheck, OnlyAProgramForThisMachinePasses) {
  using namespace zavo_test;
  // The header of the program running this test is the reference every package is compared
  // against. The machine number is read from it, so the expected messages hold on any host.
  const auto own = own_elf_header();
  const std::uint16_t machine = elf_half(own, kElfMachine);
  // Each changed case starts from a valid 4096-byte program and edits one header field, so a
  // failure can only come from that field.
  auto changed = [&](std::function<void(std::vector<std::uint8_t>&)> change) {
    auto p = program_package(4096);
    change(p);
    return p;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> package;
    std::string error;  // empty: passes
  } cases[] = {
      {"this machine's program", program_package(4096), ""},
      {"its header alone", own, ""},
      {"position-independent", changed([](auto& p) { set_elf_half(p, kElfType, 3); }), ""},
      {"fixed address", changed([](auto& p) { set_elf_half(p, kElfType, 2); }), ""},
      {"a shell script", bytes("#!/bin/sh\necho 1.0.113\n"), "not an ELF file"},
      {"empty", {}, "not an ELF file"},
      {"a cut header", std::vector<std::uint8_t>(own.begin(), own.begin() + 20), "not an ELF file"},
      {"another class", changed([](auto& p) { p[kElfClass] = p[kElfClass] == 2 ? 1 : 2; }),
       own[kElfClass] == 2 ? "a 32-bit program, not a 64-bit one" : "a 64-bit program, not a 32-bit one"},
      {"another byte order", changed([](auto& p) { p[kElfData] = p[kElfData] == 1 ? 2 : 1; }),
       own[kElfData] == 1 ? "a big-endian program, not a little-endian one" : "a little-endian program, not a big-endian one"},
      {"an object file", changed([](auto& p) { set_elf_half(p, kElfType, 1); }), "not an executable (ELF type 1)"},
      {"a core dump", changed([](auto& p) { set_elf_half(p, kElfType, 4); }), "not an executable (ELF type 4)"},
      {"another machine", changed([&](auto& p) { set_elf_half(p, kElfMachine, another_machine(machine)); }),
       "a program for ELF machine " + std::to_string(another_machine(machine)) + ", not " + std::to_string(machine)},
  };
  // The expected class and byte-order texts are worked out from the host's own header. On a 64-bit
  // host (class 2), for example, the flipped package is 32-bit and the error reads "a 32-bit
  // program, not a 64-bit one". A 20-byte cut header is too short to count as ELF at all, while
  // the header alone, with no body, passes.
  for (const auto& c : cases) {
    // The reference header is passed in explicitly, so the comparison can be tested against any
    // header.
    Status s = check_program_for_machine(c.package, own);
    if (c.error.empty()) {
      EXPECT_TRUE(s.ok()) << c.name << ": " << s.error();
    } else {
      ASSERT_FALSE(s.ok()) << c.name;
      EXPECT_EQ(s.error(), "the package is not a program for this machine: " + c.error) << c.name;
    }
  }
  // The form without a reference header accepts a package of just 100 bytes from program_package.
  EXPECT_TRUE(check_program_for_this_machine(program_package(100)).ok());
}

// The test binary is named updater_test, so both the resolved executable path and the first
// argument must end in that name.
TEST(ProcessInfo, KnowsItsOwnFileAndArguments) {
  auto exe = current_executable();
  ASSERT_TRUE(exe.ok()) << exe.error();
  EXPECT_EQ(exe->filename(), "updater_test");
  auto args = current_arguments();
  ASSERT_TRUE(args.ok()) << args.error();
  EXPECT_EQ(std::filesystem::path(args->front()).filename(), "updater_test");
}

// Members are initialised in declaration order: target needs dir, and update needs signer and
// package, so those must stay declared first. The installed file holds "installed 1.0.112" and the
// record signs the 2000-byte package for version 1.0.113.
class UpdaterInstall : public ::testing::Test {
 protected:
  TempDir dir;
  TestSigner signer;
  std::filesystem::path target = dir / "zavo-crm";
  std::vector<std::uint8_t> package = program_package(2000);
  UpdateRecord update{"1.0.113", "", "", "https://downloads.zavo.example/zavo-crm", signer.sign_release(package, "1.0.113")};

  void SetUp() override { write_text(target, "installed 1.0.112"); }
  // set_before_restart is not tied to an Updater, so a hook that captures a test's locals is
  // cleared here rather than left for the next test.
  void TearDown() override { set_before_restart({}); }

  // Builds an Updater for installed version 1.0.112 that trusts the signer's key and installs to
  // target. An empty restart function is passed through unchanged. EXPECT is used because ASSERT
  // only works in functions returning void.
  Updater make(std::function<Error(const std::filesystem::path&)> restart = {}) {
    UpdaterSettings s;
    s.endpoints = {"https://api.zavo.example/downloads/latest.json"};
    s.pubkey = signer.public_key();
    s.current_version = "1.0.112";
    s.install_path = target;
    s.restart = std::move(restart);
    auto u = Updater::create(s);
    EXPECT_TRUE(u.ok()) << u.error();
    return std::move(u.value());
  }

  std::string installed() const { return read_text(target); }
  std::string package_text() const { return std::string(package.begin(), package.end()); }
};

TEST_F(UpdaterInstall, InstallsAVerifiedPackageAndKeepsTheReplacedProgramBeside) {
  Status s = make().install(update, package);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(installed(), package_text());
  EXPECT_EQ(read_text(replaced_program_path(target)), "installed 1.0.112");
}

// The signature covers the bytes and the version, not the machine: a validly signed package that is
// no program for this machine must not replace the one that runs.
TEST_F(UpdaterInstall, RefusesASignedPackageThatIsNoProgramForThisMachine) {
  using namespace zavo_test;
  auto other_machine = program_package(2000);
  const std::uint16_t machine = elf_half(other_machine, kElfMachine);
  // Only the machine field changes, so the package is still well-formed ELF for another machine.
  set_elf_half(other_machine, kElfMachine, another_machine(machine));
  struct Case {
    const char* name;
    std::vector<std::uint8_t> package;
    std::string error;
  } cases[] = {
      {"another machine", other_machine,
       "ELF machine " + std::to_string(another_machine(machine)) + ", not " + std::to_string(machine)},
      {"a script", bytes("#!/bin/sh\necho 1.0.113\n"), "not an ELF file"},
  };
  for (const auto& c : cases) {
    // Each package is signed again for 1.0.113, so the signature check passes and the refusal can
    // only come from the machine check.
    UpdateRecord u = update;
    u.signature = signer.sign_release(c.package, "1.0.113");
    Status s = make().install(u, c.package);
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_EQ(s.error().rfind("Unable to install the update: the package is not a program for this machine: ", 0), 0u)
        << s.error();
    // The full detail reads like "a program for ELF machine N, not M", so only the distinctive
    // part is searched for.
    EXPECT_NE(s.error().find(c.error), std::string::npos) << s.error();
    EXPECT_EQ(installed(), "installed 1.0.112") << c.name;
    EXPECT_EQ(dir.names(), std::set<std::string>{"zavo-crm"}) << c.name;
  }
}

// A restart that fails leaves the program that runs now as the installed one; one that goes ahead
// runs the program's preparation first (it saves what the exec would lose).
TEST_F(UpdaterInstall, AFailedRestartPutsTheReplacedProgramBack) {
  // steps records the order of events: the preparation hook must run before the restart function
  // is called.
  std::vector<std::string> steps;
  set_before_restart([&] { steps.push_back("prepared"); });
  // The restart function reads the path it is given, proving the new program is already in place
  // when it is started.
  Updater u = make([&](const std::filesystem::path& p) {
    steps.push_back("started " + p.filename().string() + " holding the update: " +
                    (read_text(p) == package_text() ? "yes" : "no"));
    return err("refused by the test");
  });
  ASSERT_TRUE(u.install(update, package).ok());
  // The restart function's error text is passed back unchanged. The 1.0.112 program must then be
  // back as the target, with no hidden copy left.
  EXPECT_EQ(u.restart().text, "refused by the test");
  EXPECT_EQ(steps, (std::vector<std::string>{"prepared", "started zavo-crm holding the update: yes"}));
  EXPECT_EQ(installed(), "installed 1.0.112");
  EXPECT_EQ(dir.names(), std::set<std::string>{"zavo-crm"});
}

// A quit ends the program's part in an update at whatever step it meets: nothing is left beside the
// installed file and the program from before stays installed. Each row runs in a child process, as the
// end is for good.
TEST_F(UpdaterInstall, AQuitStopsTheInstallAndTheRestart) {
  // The threadsafe style runs each death test in a freshly started test binary rather than a fork
  // of this one, which may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // gtest assertions inside the death-test child do not reach the parent, so a failed check prints
  // its reason and exits with 1, which ExitedWithCode(0) then reports.
  auto check = [&](bool holds, const std::string& what) {
    if (!holds) {
      std::fprintf(stderr, "%s\n", what.c_str());
      std::exit(1);
    }
  };
  // Quit before the install: the install must refuse with "the program is ending" and write
  // nothing, not even a temporary file.
  EXPECT_EXIT(
      {
        end_installs();
        Status s = make().install(update, package);
        check(s.error() == "Unable to install the update: the program is ending", "install: " + s.error());
        check(installed() == "installed 1.0.112" && dir.names() == std::set<std::string>{"zavo-crm"},
              "something changed before the install");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // Quit after a finished install: restart must refuse, must not call the restart function, and
  // must put the kept 1.0.112 program back so the folder holds only the target.
  EXPECT_EXIT(
      {
        bool started = false;
        Updater u = make([&](const std::filesystem::path&) {
          started = true;
          return err("started");
        });
        check(u.install(update, package).ok(), "the install failed");
        end_installs();
        Error e = u.restart("1.0.113");
        check(e.text == "Unable to restart: the program is ending", "restart: " + e.text);
        check(!started, "the update was started after the quit");
        check(installed() == "installed 1.0.112" && dir.names() == std::set<std::string>{"zavo-crm"},
              "the program from before is not back");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// What an install that never finished left (power lost while the package was written) goes at the next
// start; nothing else in the folder does.
TEST_F(UpdaterInstall, StalePackagesAreRemoved) {
  // Only ".zavo-crm.update-" followed by a six-character suffix counts as a stale package. A one-
  // or seven-character suffix, another program's prefix and the kept ".replaced" copy must all
  // stay.
  for (const char* name : {".zavo-crm.update-Ab12Cd", ".zavo-crm.update-x", ".zavo-crm.update-Ab12Cd7",
                           ".other.update-Ab12Cd", ".zavo-crm.replaced"})
    write_text(dir / name, "left");
  remove_stale_packages(target);
  EXPECT_EQ(dir.names(), (std::set<std::string>{"zavo-crm", ".zavo-crm.update-x", ".zavo-crm.update-Ab12Cd7",
                                                ".other.update-Ab12Cd", ".zavo-crm.replaced"}));
}

// A throwing preparation hook is contained: the restart function is still called and its error
// returned.
TEST_F(UpdaterInstall, APreparationThatThrowsDoesNotStopTheRestart) {
  set_before_restart([] { throw std::runtime_error("window gone"); });
  bool started = false;
  Updater u = make([&](const std::filesystem::path&) {
    started = true;
    return err("refused by the test");
  });
  EXPECT_EQ(u.restart().text, "refused by the test");
  EXPECT_TRUE(started);
}

// Each case changes one thing after signing. Every refusal must name its reason and leave the
// folder as it was, with only the 1.0.112 target.
TEST_F(UpdaterInstall, RefusesPackagesThatDoNotVerifyAndLeavesTheProgramUntouched) {
  TestSigner other;
  struct Case {
    const char* name;
    std::function<void(UpdateRecord&, std::vector<std::uint8_t>&)> change;
    const char* error;
  } cases[] = {
      {"altered", [](auto&, auto& p) { p[0] = 'X'; }, "Update signature invalid: the signature does not match the package"},
      {"truncated", [](auto&, auto& p) { p.resize(p.size() / 2); },
       "Update signature invalid: the signature does not match the package"},
      {"other key", [&](auto& u, auto& p) { u.signature = other.sign_release(p, "1.0.113"); },
       "Update signature invalid: the signature was made with another key"},
      {"other version", [&](auto& u, auto& p) { u.signature = signer.sign_release(p, "1.0.114"); },
       "Update signature invalid: the signature was made for version 1.0.114, not 1.0.113"},
      {"no version", [&](auto& u, auto& p) { u.signature = signer.sign(p, "timestamp:1767225600\tfile:zavo-crm"); },
       "Update signature invalid: the signature does not name the version it was made for"},
      {"no signature", [](auto& u, auto&) { u.signature.clear(); },
       "Update signature invalid: the signature has 0 lines, not 4"},
  };
  for (const auto& c : cases) {
    UpdateRecord u = update;
    auto p = package;
    c.change(u, p);
    Status s = make().install(u, p);
    ASSERT_FALSE(s.ok()) << c.name;
    EXPECT_EQ(s.error(), c.error) << c.name;
    EXPECT_EQ(installed(), "installed 1.0.112") << c.name;
    EXPECT_EQ(dir.names(), std::set<std::string>{"zavo-crm"}) << c.name;
  }
}

// With require_signed_version off, a trusted comment that names no version is accepted, while the
// signature itself is still verified against the key.
TEST_F(UpdaterInstall, WithoutTheSignedVersionRuleAnUnnamedVersionPasses) {
  UpdaterSettings s;
  s.endpoints = {"https://api.zavo.example/downloads/latest.json"};
  s.pubkey = signer.public_key();
  s.current_version = "1.0.112";
  s.install_path = target;
  s.require_signed_version = false;
  auto u = Updater::create(s);
  ASSERT_TRUE(u.ok());
  update.signature = signer.sign(package, "timestamp:1767225600");
  Status installed = u->install(update, package);
  EXPECT_TRUE(installed.ok()) << installed.error();
}

// restart() with no version starts the install path itself, which the restart function receives as
// its argument.
TEST_F(UpdaterInstall, RestartStartsTheInstalledFileAndReportsItsFailure) {
  UpdaterSettings s;
  s.endpoints = {"https://api.zavo.example/downloads/latest.json"};
  s.pubkey = signer.public_key();
  s.current_version = "1.0.112";
  s.install_path = target;
  std::filesystem::path started;
  s.restart = [&](const std::filesystem::path& p) {
    started = p;
    return err("refused by the test");
  };
  auto u = Updater::create(s);
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->restart().text, "refused by the test");
  EXPECT_EQ(started, target);
}

// Settings are checked at create time in a fixed order: the endpoint first, as the row with both
// missing shows, then the key. The key is decoded there, and the current version must be a
// semantic version, so "1.0" is refused.
TEST(UpdaterConfiguration, FailsWithATextSayingWhatIsNotConfigured) {
  TestSigner signer;
  struct Case {
    std::vector<std::string> endpoints;
    std::string pubkey;
    std::string version;
    std::string error;
  } cases[] = {
      {{}, signer.public_key(), "1.0.112", "Update endpoint not configured"},
      {{"https://api.zavo.example/downloads/latest.json"}, "", "1.0.112", "Update public key not configured"},
      {{}, "", "1.0.112", "Update endpoint not configured"},
      {{"https://api.zavo.example/downloads/latest.json"}, "AAAA", "1.0.112",
       "Invalid update public key: the public key is not a minisign public key file"},
      {{"https://api.zavo.example/downloads/latest.json"}, signer.public_key(), "1.0",
       "Invalid program version: `1.0` is not a semantic version"},
  };
  for (const auto& c : cases) {
    UpdaterSettings s;
    s.endpoints = c.endpoints;
    s.pubkey = c.pubkey;
    s.current_version = c.version;
    auto u = Updater::create(s);
    ASSERT_FALSE(u.ok()) << c.error;
    EXPECT_EQ(u.error(), c.error);
  }
}

// Build settings carry the build's version and key with the signed-version rule on. An empty build
// endpoint gives no endpoints, so create fails with a "not configured" error; otherwise that one
// endpoint is used.
TEST(UpdaterConfiguration, TheBuildConfigurationIsTheProgramsOwn) {
  auto s = updater_settings_from_build();
  EXPECT_EQ(s.current_version, build::kVersion);
  EXPECT_EQ(s.pubkey, build::kUpdatePubkey);
  EXPECT_TRUE(s.require_signed_version);
  if (std::string(build::kUpdateEndpoint).empty()) {
    EXPECT_TRUE(s.endpoints.empty());
    auto u = Updater::create(s);
    ASSERT_FALSE(u.ok());
    EXPECT_NE(u.error().find("not configured"), std::string::npos);
  } else {
    EXPECT_EQ(s.endpoints, std::vector<std::string>{build::kUpdateEndpoint});
  }
}

}  // namespace
}  // namespace zavo_crm_lib
