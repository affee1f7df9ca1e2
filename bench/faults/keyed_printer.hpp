// A fake network printer for the at-most-once tool: a real TCP listener that takes any number of
// connections at once (a killed program's connection may still be ending when the next one opens),
// reads each to its end and notes which job key it carried and whether the job arrived whole.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/faults/keyed_receipt.hpp"

namespace zavo_faults {

class KeyedPrinter {
 public:
  KeyedPrinter(const std::string& ip, std::uint16_t port) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 64) != 0)
      throw std::runtime_error("cannot listen on " + ip + ":" + std::to_string(port));
    thread_ = std::thread([this] { serve(); });
  }
  ~KeyedPrinter() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
  }
  KeyedPrinter(const KeyedPrinter&) = delete;
  KeyedPrinter& operator=(const KeyedPrinter&) = delete;

  // Every connection that ended, in the order of their ends.
  std::vector<PrintedJob> jobs() {
    std::lock_guard lock(mutex_);
    return jobs_;
  }
  // Connections still open.
  std::size_t open_connections() {
    std::lock_guard lock(mutex_);
    return open_;
  }

 private:
  void serve() {
    std::map<int, std::vector<std::uint8_t>> connections;
    while (!stopping_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (const auto& [fd, bytes] : connections) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) connections[c];
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        auto& bytes = connections[fds[i].fd];
        std::uint8_t buf[65536];
        ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
        if (n > 0) {
          bytes.insert(bytes.end(), buf, buf + n);
          continue;
        }
        // The end of the stream, or a reset: a printer prints whatever arrived.
        PrintedJob job = read_printed_job(bytes);
        ::close(fds[i].fd);
        connections.erase(fds[i].fd);
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
      }
      std::lock_guard lock(mutex_);
      open_ = connections.size();
    }
    for (auto& [fd, bytes] : connections) {
      std::lock_guard lock(mutex_);
      jobs_.push_back(PrintedJob{read_printed_job(bytes).key, false});
      ::close(fd);
    }
  }

  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<PrintedJob> jobs_;
  std::size_t open_ = 0;
};

}  // namespace zavo_faults
