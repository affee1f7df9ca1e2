// A release server for the updater's tests: the test CA and an HTTPS server on 127.0.0.1 that serves
// the manifest at /downloads/latest.json and the package at /downloads/zavo-crm, signed with a key the
// test made; the updater settings that trust both.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "integration/updater/test_https_server.hpp"
#include "support/elf_package.hpp"
#include "integration/updater/test_tls.hpp"
#include "unit/updater/test_signer.hpp"
#include "updater/manifest.hpp"
#include "updater/updater.hpp"

namespace zavo_test {

inline const std::string kManifestPath = "/downloads/latest.json";
inline const std::string kPackagePath = "/downloads/zavo-crm";

class UpdateServerTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { tls_ = std::make_unique<TestTls>(); }
  static void TearDownTestSuite() { tls_.reset(); }

  void SetUp() override { server = std::make_unique<TestHttpsServer>(tls_->cert_file(), tls_->key_file()); }
  void TearDown() override { server.reset(); }

  // The manifest as the maker publishes it, for `version` with `signature_file` (base64 in the file).
  std::string manifest(const std::string& version, const std::string& signature_file,
                       const std::string& package_url = "") const {
    zavo_crm_lib::Json m = {
        {"version", version},
        {"notes", "Faster printing"},
        {"pub_date", "2026-01-15T10:00:00Z"},
        {"platforms",
         {{zavo_crm_lib::update_platform_key(),
           {{"url", package_url.empty() ? server->url(kPackagePath) : package_url}, {"signature", b64(signature_file)}}}}}};
    return m.dump(2);
  }

  // Publishes `package` as `version`, signed for `signed_version` by `by` (the trusted key by default).
  void publish(const std::string& version, const std::vector<std::uint8_t>& package,
               const std::string& signed_version = "", const TestSigner* by = nullptr, TestResponse package_response = {}) {
    const TestSigner& s = by ? *by : signer;
    std::string sig = s.sign_release(package, signed_version.empty() ? version : signed_version);
    server->route(kManifestPath, TestResponse{200, {{"Content-Type", "application/json"}}, manifest(version, sig)});
    package_response.body.assign(package.begin(), package.end());
    server->route(kPackagePath, std::move(package_response));
  }

  zavo_crm_lib::UpdaterSettings settings() const {
    zavo_crm_lib::UpdaterSettings s;
    s.endpoints = {server->url(kManifestPath)};
    s.pubkey = signer.public_key();
    s.current_version = "1.0.112";
    s.ca_file = tls_->ca_file();
    return s;
  }

  zavo_crm_lib::Updater updater(zavo_crm_lib::UpdaterSettings s) const {
    auto u = zavo_crm_lib::Updater::create(std::move(s));
    if (!u.ok()) throw std::runtime_error(u.error());
    return std::move(u.value());
  }
  zavo_crm_lib::Updater updater() const { return updater(settings()); }

  static const TestTls& tls() { return *tls_; }

  TestSigner signer;
  std::unique_ptr<TestHttpsServer> server;

 private:
  static inline std::unique_ptr<TestTls> tls_;
};

}  // namespace zavo_test
