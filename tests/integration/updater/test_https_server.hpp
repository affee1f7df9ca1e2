// A small HTTPS server on 127.0.0.1 for the updater's tests: each path answers with a fixed response
// (status, headers, body sent at once, in pieces or chunked, an announced length of choice), and a
// response may wait for the test before it is sent. One thread per connection; every request's path
// is recorded.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <asio.hpp>
#include <asio/ssl.hpp>

namespace zavo_test {

struct TestResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool chunked = false;                       // Transfer-Encoding: chunked, so no total length
  std::size_t piece = 0;                      // send the body in writes of this size (0: at once)
  std::optional<std::uint64_t> announced;     // Content-Length to announce instead of the body's
  std::function<void()> before_send;          // runs on the connection's thread before answering
  std::chrono::milliseconds piece_pause{0};   // a pause after each piece (a server that trickles)
};

class TestHttpsServer {
 public:
  TestHttpsServer(const std::string& cert_file, const std::string& key_file);
  ~TestHttpsServer();

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const;  // "https://localhost:<port>" + path

  void route(const std::string& path, TestResponse response);
  std::vector<std::string> requests();
  std::size_t count(const std::string& path);

 private:
  void accept_loop();
  void serve(asio::ip::tcp::socket socket);

  asio::io_context io_;
  asio::ssl::context tls_{asio::ssl::context::tls_server};
  asio::ip::tcp::acceptor acceptor_{io_};
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_thread_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::map<std::string, TestResponse> routes_;
  std::vector<std::string> requests_;
};

}  // namespace zavo_test
