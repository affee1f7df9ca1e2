// The updater service against a real HTTPS server on 127.0.0.1 with a test CA.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "integration/updater/update_server_fixture.hpp"

namespace zavo_crm_lib {
namespace {

using namespace zavo_test;

// SetUp gives each test a fresh server. settings() reports 1.0.112 as the current version, and
// every offered version is compared with it.
class UpdaterHttp : public UpdateServerTest {};

// Each case republishes over the same routes and builds a new Updater, so no result carries over.
// A prerelease ranks below its release: 1.0.113-beta.1 is still above 1.0.112, but 1.0.112-rc.1 is
// below 1.0.112 and so is no update.
TEST_F(UpdaterHttp, OnlyANewerVersionIsAnUpdate) {
  struct Case {
    const char* offered;
    bool update;
  } cases[] = {{"1.0.113", true}, {"1.1.0", true}, {"1.0.112", false}, {"1.0.111", false},
               {"1.0.113-beta.1", true}, {"1.0.112-rc.1", false}, {"0.9.999", false}};
  for (const auto& c : cases) {
    publish(c.offered, program_package(100));
    // check() gives an error, an empty optional for no update, or the offered release.
    auto found = updater().check();
    ASSERT_TRUE(found.ok()) << c.offered << ": " << found.error();
    ASSERT_EQ(found->has_value(), c.update) << c.offered;
    if (c.update) {
      EXPECT_EQ((*found)->version, c.offered);
      // The URL comes from this platform's entry in the manifest, which publish points at the
      // package route.
      EXPECT_EQ((*found)->url, server->url(kPackagePath));
      EXPECT_EQ((*found)->notes, "Faster printing");
    }
  }
}

TEST_F(UpdaterHttp, AnOlderManifestWithoutThisPlatformIsNoUpdateButANewerOneIsAnError) {
  // The manifest lists only a foreign platform. In both cases that entry's URL and signature go
  // unused.
  Json m = {{"version", "1.0.100"}, {"platforms", {{"other-platform", {{"url", "https://x.example/p"}, {"signature", "x"}}}}}};
  server->route(kManifestPath, TestResponse{200, {}, m.dump()});
  // At 1.0.100 the version comparison settles the answer, so the missing platform is not an error.
  auto older = updater().check();
  ASSERT_TRUE(older.ok()) << older.error();
  EXPECT_FALSE(older->has_value());
  // At 1.0.113 the platform entry is needed, and without it the check fails.
  m["version"] = "1.0.113";
  server->route(kManifestPath, TestResponse{200, {}, m.dump()});
  auto newer = updater().check();
  ASSERT_FALSE(newer.ok());
  EXPECT_EQ(newer.error(), "Invalid update manifest: no package for platform " + update_platform_key());
}

TEST_F(UpdaterHttp, CheckFailuresHaveAClearText) {
  struct Case {
    const char* name;
    TestResponse response;
    std::string error;  // a prefix of the expected text
  } cases[] = {
      {"not found", TestResponse{404, {}, "no such file"}, "Unable to check for updates: HTTP status 404"},
      {"server error", TestResponse{500, {}, ""}, "Unable to check for updates: HTTP status 500"},
      {"malformed", TestResponse{200, {}, "<html>maintenance</html>"}, "Invalid update manifest: "},
      {"empty", TestResponse{200, {}, ""}, "Invalid update manifest: "},
      {"huge announced length", TestResponse{200, {}, "{}", false, 0, 1'000'000'000'000ull},
       "Unable to check for updates: the announced length exceeds the limit of 1048576 bytes"},
      {"too long without a length", TestResponse{200, {}, std::string(1'100'000, ' '), true, 65536},
       "Unable to check for updates: the answer exceeds the limit of 1048576 bytes"},
      {"redirect loop", TestResponse{302, {{"Location", kManifestPath}}, ""}, "Unable to check for updates: "},
      {"redirect to a local file", TestResponse{302, {{"Location", "file:///etc/hostname"}}, ""},
       "Unable to check for updates: "},
  };
  // The redirect loop points back at the manifest route itself, so the server's request count for
  // that path shows how many hops were followed before the updater stopped.
  for (auto& c : cases) {
    server->route(kManifestPath, c.response);
    auto found = updater().check();
    ASSERT_FALSE(found.ok()) << c.name;
    // rfind(prefix, 0) == 0 looks for a match only at position 0, which makes it a starts-with
    // test.
    EXPECT_EQ(found.error().rfind(c.error, 0), 0u) << c.name << ": " << found.error();
    // For the two redirect cases the common prefix says too little, so the text must also name the
    // cause.
    if (std::string(c.name) == "redirect loop") {
      EXPECT_NE(found.error().find("redirects"), std::string::npos) << found.error();
    }
    if (std::string(c.name) == "redirect to a local file") {
      EXPECT_NE(found.error().find("file"), std::string::npos) << found.error();
    }
  }
  // The loop was cut after the redirect limit.
  EXPECT_LE(server->count(kManifestPath), 40u);
}

TEST_F(UpdaterHttp, AServerTheProgramDoesNotTrustIsRefused) {
  publish("1.0.113", program_package(100));
  auto s = settings();
  s.ca_file.clear();  // the system's trust store does not hold the test CA
  // Without the test CA the TLS handshake fails, and the error names the certificate.
  auto found = updater(s).check();
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().rfind("Unable to check for updates: ", 0), 0u);
  EXPECT_NE(found.error().find("certificate"), std::string::npos) << found.error();
}

// Three transfers: one sent whole with a length, one with a length in 7000-byte pieces, and one
// chunked in 5000-byte pieces with no length announced.
TEST_F(UpdaterHttp, DownloadsInChunksWithTheTotalWhenTheServerGivesOne) {
  struct Case {
    bool chunked;
    std::size_t piece;
  } cases[] = {{false, 0}, {false, 7000}, {true, 5000}};
  for (const auto& c : cases) {
    auto package = program_package(200'000);
    TestResponse r;
    r.chunked = c.chunked;
    r.piece = c.piece;
    // The package route takes this transfer form, and publish fills in the body.
    publish("1.0.113", package, "", nullptr, r);
    auto found = updater().check();
    ASSERT_TRUE(found.ok() && found->has_value());
    std::uint64_t sum = 0;
    std::size_t calls = 0, done = 0;
    std::vector<std::optional<std::uint64_t>> totals;
    // The download uses a release found by a different Updater, so the found record carries all
    // that the download needs. Each progress call gets a chunk size and the total when one was
    // announced. The second callback must run exactly once.
    auto bytes = updater().download(**found, [&](std::uint64_t chunk, std::optional<std::uint64_t> total) {
      sum += chunk;
      ++calls;
      totals.push_back(total);
    }, [&] { ++done; });
    ASSERT_TRUE(bytes.ok()) << bytes.error();
    EXPECT_EQ(*bytes, package);
    // The chunk sizes add up to the package size, so no byte is reported twice or left out.
    EXPECT_EQ(sum, package.size());
    EXPECT_GT(calls, 1u);  // 200 kB never fit one receive buffer
    EXPECT_EQ(done, 1u);
    // A chunked answer announces no length, so no report has a total. Otherwise every report
    // carries the full 200000.
    for (const auto& t : totals) {
      if (c.chunked) EXPECT_FALSE(t.has_value());
      else EXPECT_EQ(t, std::optional<std::uint64_t>(package.size()));
    }
  }
}

// Each case publishes a bad variant, yet check must still find the update, because the bytes are
// verified only at download.
TEST_F(UpdaterHttp, APackageThatDoesNotVerifyIsNeverReturned) {
  TestSigner other;
  auto package = program_package(50'000);
  struct Case {
    const char* name;
    std::function<void()> publish_it;
    std::string error;
  } cases[] = {
      {"signed for another version", [&] { publish("1.0.113", package, "1.0.114"); },
       "Update signature invalid: the signature was made for version 1.0.114, not 1.0.113"},
      {"signed by another key", [&] { publish("1.0.113", package, "", &other); },
       "Update signature invalid: the signature was made with another key"},
      {"truncated in transit",
       [&] {
         publish("1.0.113", package);
         // Routing the package after publish replaces the body that publish set. The manifest
         // keeps the signature made for the whole package.
         TestResponse r;
         // The last 1000 bytes are dropped, leaving 49000.
         r.body.assign(package.begin(), package.end() - 1000);
         server->route(kPackagePath, r);
       },
       "Update signature invalid: the signature does not match the package"},
      {"altered on the server",
       [&] {
         publish("1.0.113", package);
         TestResponse r;
         r.body.assign(package.begin(), package.end());
         // Byte 25000 lies well past the 64-byte header, so this one changed bit passes the
         // machine check and only the signature can catch it.
         r.body[25'000] ^= 0x20;
         server->route(kPackagePath, r);
       },
       "Update signature invalid: the signature does not match the package"},
      {"package missing", [&] {
         publish("1.0.113", package);
         server->route(kPackagePath, TestResponse{404, {}, "gone"});
       },
       "Unable to download the update: HTTP status 404"},
      {"huge announced length",
       [&] {
         publish("1.0.113", package);
         // The answer announces 2^40 bytes but holds one byte. The expected text shows the default
         // package limit of 268435456 bytes.
         server->route(kPackagePath, TestResponse{200, {}, "x", false, 0, 1ull << 40});
       },
       "Unable to download the update: the announced length exceeds the limit of 268435456 bytes"},
  };
  for (auto& c : cases) {
    c.publish_it();
    auto found = updater().check();
    ASSERT_TRUE(found.ok() && found->has_value()) << c.name;
    std::size_t chunks = 0;
    auto bytes = updater().download(**found, [&](auto, auto) { ++chunks; });
    ASSERT_FALSE(bytes.ok()) << c.name;
    EXPECT_EQ(bytes.error(), c.error) << c.name;
    // Only these two cases must report no progress, since they fail before any package bytes are
    // accepted.
    if (std::string(c.name) == "package missing" || std::string(c.name) == "huge announced length") {
      EXPECT_EQ(chunks, 0u) << c.name;
    }
  }
}

// Here the package route is broken only after check, which needs just the manifest.
TEST_F(UpdaterHttp, PackageTransferFailuresHaveAClearTextAndGiveNoBytes) {
  auto package = program_package(20'000);
  struct Case {
    const char* name;
    TestResponse response;
    std::string error;     // a prefix of the expected text
    std::string mentions;  // a word the text must hold
  } cases[] = {
      {"server error", TestResponse{500, {}, "busy"}, "Unable to download the update: HTTP status 500", ""},
      {"forbidden", TestResponse{403, {}, ""}, "Unable to download the update: HTTP status 403", ""},
      {"redirect loop", TestResponse{302, {{"Location", kPackagePath}}, ""}, "Unable to download the update: ",
       "redirects"},
      {"redirect to a local file", TestResponse{302, {{"Location", "file:///etc/hostname"}}, ""},
       "Unable to download the update: ", "file"},
  };
  for (auto& c : cases) {
    publish("1.0.113", package);
    auto found = updater().check();
    ASSERT_TRUE(found.ok() && found->has_value()) << c.name;
    server->route(kPackagePath, c.response);
    std::size_t chunks = 0;
    auto bytes = updater().download(**found, [&](auto, auto) { ++chunks; });
    ASSERT_FALSE(bytes.ok()) << c.name;
    EXPECT_EQ(bytes.error().rfind(c.error, 0), 0u) << c.name << ": " << bytes.error();
    // An empty mentions string is found at position 0 of any text, so the status cases pass this
    // check without naming a word.
    EXPECT_NE(bytes.error().find(c.mentions), std::string::npos) << c.name << ": " << bytes.error();
    // A failed transfer never reports progress, whether it fails on a status or a redirect.
    EXPECT_EQ(chunks, 0u) << c.name;
  }
}

TEST_F(UpdaterHttp, APackageBehindARedirectIsFollowedAndVerified) {
  auto package = program_package(20'000);
  publish("1.0.113", package);
  TestResponse r;
  r.body.assign(package.begin(), package.end());
  server->route("/mirror/zavo-crm", r);
  // The Location is a bare path, so it resolves against the package's server. The mirror serves
  // the same bytes, so the signature still verifies.
  server->route(kPackagePath, TestResponse{302, {{"Location", "/mirror/zavo-crm"}}, ""});
  auto found = updater().check();
  ASSERT_TRUE(found.ok() && found->has_value());
  auto bytes = updater().download(**found, {});
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(*bytes, package);
}

TEST_F(UpdaterHttp, AnUnannouncedOversizedPackageIsCutOff) {
  auto s = settings();
  // This limit is below the default, so the 300000-byte package overruns it.
  s.max_package_bytes = 100'000;
  TestResponse r;
  // A chunked answer announces no length, so the limit can only be enforced while reading.
  r.chunked = true;
  r.piece = 10'000;
  publish("1.0.113", program_package(300'000), "", nullptr, r);
  auto found = updater(s).check();
  ASSERT_TRUE(found.ok() && found->has_value());
  std::uint64_t received = 0;
  auto bytes = updater(s).download(**found, [&](std::uint64_t chunk, auto) { received += chunk; });
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "Unable to download the update: the answer exceeds the limit of 100000 bytes");
  // Progress never reports beyond the 100000-byte limit.
  EXPECT_LE(received, 100'000u);
}

// Needs the minisign tool on the path. -W makes the key pair without a password, in a fresh
// folder.
TEST_F(UpdaterHttp, SignaturesMadeByTheMinisignToolVerify) {
  TempDir dir;
  auto package = program_package(30'000);
  write_text(dir / "zavo-crm", std::string(package.begin(), package.end()));
  const std::string d = dir.path().string();
  ASSERT_EQ(0, std::system(("minisign -G -W -p " + d + "/key.pub -s " + d + "/key.sec >/dev/null 2>&1").c_str()))
      << "the minisign tool is missing (scripts/deps.sh installs it)";
  struct Case {
    const char* flags;
    bool legacy;
  } cases[] = {{"", false}, {"-l", true}};
  // Signs once with the tool's default form and once with -l for the legacy form, and both must
  // verify.
  for (const auto& c : cases) {
    // The trusted comment carries version:1.0.113, the version the manifest offers. A different
    // version fails, as the "signed for another version" case shows.
    ASSERT_EQ(0, std::system(("minisign -S " + std::string(c.flags) + " -s " + d + "/key.sec -m " + d +
                              "/zavo-crm -x " + d + "/zavo-crm.minisig -t 'timestamp:1767225600\tversion:1.0.113'"
                              " >/dev/null 2>&1").c_str()));
    std::string sig = read_text(dir / "zavo-crm.minisig");
    // "ED" (prehashed, the tool's default) or "Ed" (legacy) at the start of the signature line.
    EXPECT_EQ(sig.substr(sig.find('\n') + 1, 2), c.legacy ? "RW" : "RU") << sig;
    // manifest() base64-encodes the whole .minisig file into the signature field.
    server->route(kManifestPath, TestResponse{200, {}, manifest("1.0.113", sig)});
    TestResponse r;
    r.body.assign(package.begin(), package.end());
    server->route(kPackagePath, r);
    auto s = settings();
    const std::string pub = read_text(dir / "key.pub");
    // The tool's public key file: its comment (with the key's id in hex, which has no leading zeros,
    // so the line's length varies) and the key line (two bytes of algorithm, eight of id, 32 of key).
    EXPECT_EQ(pub.rfind("untrusted comment: ", 0), 0u) << pub;
    EXPECT_EQ(pub.substr(pub.find('\n') + 1), std::string(pub.substr(pub.find('\n') + 1, 56)) + "\n") << pub;
    EXPECT_EQ(pub.substr(pub.find('\n') + 1, 2), "RW") << pub;
    // The pubkey setting takes the whole public key file in base64, just as the manifest carries
    // the signature file.
    s.pubkey = b64(pub);
    auto found = updater(s).check();
    ASSERT_TRUE(found.ok() && found->has_value()) << (found.ok() ? "no update" : found.error());
    auto bytes = updater(s).download(**found, {});
    EXPECT_TRUE(bytes.ok()) << c.flags << ": " << bytes.error();
    // The same signature does not pass for the test's own key.
    auto foreign = updater().download(**found, {});
    ASSERT_FALSE(foreign.ok());
    EXPECT_EQ(foreign.error(), "Update signature invalid: the signature was made with another key");
  }
}

}  // namespace
}  // namespace zavo_crm_lib
