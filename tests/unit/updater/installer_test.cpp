#include "updater/installer.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "build_config.hpp"
#include "support/temp_dir.hpp"
#include "unit/updater/test_signer.hpp"
#include "updater/updater.hpp"

namespace zavo_crm_lib {
namespace {

using zavo_test::bytes;
using zavo_test::read_text;
using zavo_test::TempDir;
using zavo_test::TestSigner;
using zavo_test::write_text;

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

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

TEST(ReplaceFile, AMissingTargetIsMadeExecutable) {
  TempDir dir;
  ASSERT_TRUE(replace_file_atomically(dir / "zavo-crm", bytes("program")).ok());
  EXPECT_EQ(mode_of(dir / "zavo-crm"), 0755u);
}

TEST(ReplaceFile, AFailedRenameLeavesTheTargetAndNoTemporaryFile) {
  TempDir dir;
  auto target = dir / "zavo-crm";
  std::filesystem::create_directory(target);
  write_text(target / "inside", "kept");
  Status s = replace_file_atomically(target, bytes("program"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind("unable to replace " + target.string() + ": ", 0), 0u) << s.error();
  EXPECT_EQ(read_text(target / "inside"), "kept");
  EXPECT_EQ(dir.names(), std::set<std::string>{"zavo-crm"});
}

TEST(ReplaceFile, AMissingFolderIsAnError) {
  TempDir dir;
  Status s = replace_file_atomically(dir / "missing" / "zavo-crm", bytes("program"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind("unable to create a file in " + (dir / "missing").string() + ": ", 0), 0u) << s.error();
}

TEST(ProcessInfo, KnowsItsOwnFileAndArguments) {
  auto exe = current_executable();
  ASSERT_TRUE(exe.ok()) << exe.error();
  EXPECT_EQ(exe->filename(), "updater_test");
  auto args = current_arguments();
  ASSERT_TRUE(args.ok()) << args.error();
  EXPECT_EQ(std::filesystem::path(args->front()).filename(), "updater_test");
}

class UpdaterInstall : public ::testing::Test {
 protected:
  TempDir dir;
  TestSigner signer;
  std::filesystem::path target = dir / "zavo-crm";
  std::vector<std::uint8_t> package = bytes("#!/bin/sh\necho 1.0.113\n");
  UpdateRecord update{"1.0.113", "", "", "https://downloads.zavo.example/zavo-crm", signer.sign_release(package, "1.0.113")};

  void SetUp() override { write_text(target, "installed 1.0.112"); }

  Updater make() {
    UpdaterSettings s;
    s.endpoints = {"https://api.zavo.example/downloads/latest.json"};
    s.pubkey = signer.public_key();
    s.current_version = "1.0.112";
    s.install_path = target;
    auto u = Updater::create(s);
    EXPECT_TRUE(u.ok()) << u.error();
    return std::move(u.value());
  }
};

TEST_F(UpdaterInstall, InstallsAVerifiedPackage) {
  Status s = make().install(update, package);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(read_text(target), "#!/bin/sh\necho 1.0.113\n");
}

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
    EXPECT_EQ(read_text(target), "installed 1.0.112") << c.name;
    EXPECT_EQ(dir.names(), std::set<std::string>{"zavo-crm"}) << c.name;
  }
}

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
  EXPECT_TRUE(u->install(update, package).ok());
}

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
