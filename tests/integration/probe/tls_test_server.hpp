// A small https server on loopback for the probe's tests: a test CA and a server certificate made
// with the openssl command, and an answer chosen per test (a status, or silence).
#pragma once

#include <asio.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/ssl.hpp>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zavo_crm_lib::testing {

// A CA certificate and a server certificate for "localhost" and 127.0.0.1 signed by it, in a fresh
// temporary folder. Empty paths when openssl failed.
struct TestCertificates {
  std::filesystem::path dir, ca_cert, server_cert, server_key;
  static TestCertificates make();
  bool ok() const { return !ca_cert.empty(); }
};

class TlsTestServer {
 public:
  explicit TlsTestServer(const TestCertificates& certs);
  ~TlsTestServer();

  // Every request from now on gets this status line, these extra header lines ("Name: value\r\n...")
  // and this body.
  void answer(int status, std::string reason, std::string headers = "", std::string body = "");
  // Connections are accepted and then left alone: no TLS handshake, no answer.
  void keep_silent();

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const;
  // The request lines received ("GET /auth HTTP/1.1").
  std::vector<std::string> requests();

 private:
  asio::awaitable<void> accept_loop();
  asio::awaitable<void> serve(asio::ip::tcp::socket socket);

  // Declared before the io_context: the coroutine frames that the io_context destroys last still
  // use the TLS context and these members.
  asio::ssl::context tls_{asio::ssl::context::tls_server};
  std::mutex mutex_;
  bool silent_ = false;
  std::string response_;
  std::vector<std::string> requests_;
  std::vector<std::shared_ptr<asio::ip::tcp::socket>> held_;

  std::optional<asio::io_context> io_;
  std::unique_ptr<asio::ip::tcp::acceptor> acceptor_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace zavo_crm_lib::testing
