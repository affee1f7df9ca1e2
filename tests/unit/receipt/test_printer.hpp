// A network printer for the tests: a real TCP listener on a private address that takes connection
// after connection and keeps the bytes of each one (read until the sender shuts its side down).
// It can stop listening after a number of connections, so later copies are refused.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zavo_crm_lib::testing {

class TestPrinter {
 public:
  // Listens on ip:0; after `accept_limit` connections the listening socket is closed.
  explicit TestPrinter(const std::string& ip, std::size_t accept_limit = 1000) : accept_limit_(accept_limit) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0) {
      ::close(fd_);
      throw std::runtime_error("cannot listen on " + ip);
    }
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TestPrinter() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  TestPrinter(const TestPrinter&) = delete;
  TestPrinter& operator=(const TestPrinter&) = delete;

  std::uint16_t port() const { return port_; }

  // The bytes of every finished connection, in order of arrival.
  std::vector<std::vector<std::uint8_t>> jobs() {
    std::lock_guard lock(mutex_);
    return jobs_;
  }
  // Waits (bounded) until `count` connections have finished.
  bool wait_for_jobs(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return jobs_.size() >= count; });
  }

 private:
  bool stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  void serve() {
    std::size_t accepted = 0;
    while (!stopping() && accepted < accept_limit_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) != 1) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++accepted;
      std::vector<std::uint8_t> bytes;
      std::uint8_t buf[65536];
      for (;;) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 50) != 1) {
          if (stopping()) break;
          continue;
        }
        ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        bytes.insert(bytes.end(), buf, buf + n);
      }
      ::close(c);
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(bytes));
      changed_.notify_all();
    }
    // Later connections are refused.
    ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::size_t accept_limit_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  std::vector<std::vector<std::uint8_t>> jobs_;
};

}  // namespace zavo_crm_lib::testing
