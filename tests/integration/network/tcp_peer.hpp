// Plain blocking TCP peers for the network tests: a listening socket on a chosen address, and the
// accepted side with bounded waits (every wait has a generous limit so a fault fails instead of hanging).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zavo_crm_lib::testing {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    reset(o.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }
  void reset(int f = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = f;
  }

 private:
  int fd_;
};

inline sockaddr_in socket_address(const std::string& ip, std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (::inet_pton(AF_INET, ip.c_str(), &a.sin_addr) != 1) throw std::runtime_error("bad address " + ip);
  return a;
}

// Waits until the descriptor is readable; false when `ms` passed first.
inline bool wait_readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

class Listener {
 public:
  // Binds and listens; port 0 picks a free port. `receive_buffer` > 0 shrinks the accepted sockets'
  // receive buffer (set before listen so the window starts small).
  Listener(const std::string& ip, std::uint16_t port, int receive_buffer = 0) {
    fd_ = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int one = 1;
    ::setsockopt(fd_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (receive_buffer > 0) ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    auto a = socket_address(ip, port);
    if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("bind " + ip + ":" + std::to_string(port) + ": " + std::strerror(errno));
    if (::listen(fd_.get(), 64) != 0) throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
    socklen_t len = sizeof a;
    ::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  std::uint16_t port() const { return port_; }

  // The next connection, or none when none arrived within `ms`.
  std::optional<Fd> accept(int ms = 10000) {
    if (!wait_readable(fd_.get(), ms)) return std::nullopt;
    int c = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) return std::nullopt;
    return Fd(c);
  }

 private:
  Fd fd_;
  std::uint16_t port_ = 0;
};

// What a peer read from one connection until its end.
struct Received {
  std::vector<std::uint8_t> bytes;
  bool ended = false;    // the sender's end of stream (read gave 0)
  int error = 0;         // errno of a failed read (for example ECONNRESET)
  bool stalled = false;  // nothing happened within the wait limit
};

// Reads until the end of the stream, an error, or `max_bytes` (0: no limit).
inline Received read_to_end(int fd, std::size_t max_bytes = 0, int ms = 10000) {
  Received r;
  std::uint8_t buf[65536];
  while (max_bytes == 0 || r.bytes.size() < max_bytes) {
    if (!wait_readable(fd, ms)) {
      r.stalled = true;
      break;
    }
    std::size_t want = sizeof buf;
    if (max_bytes) want = std::min(want, max_bytes - r.bytes.size());
    ssize_t n = ::recv(fd, buf, want, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      r.error = errno;
      break;
    }
    if (n == 0) {
      r.ended = true;
      break;
    }
    r.bytes.insert(r.bytes.end(), buf, buf + n);
  }
  return r;
}

// Closes the connection with a reset instead of an orderly end.
inline void reset_connection(Fd& fd) {
  linger l{1, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  fd.reset();
}

// A port on the address where nothing listens (bound once, then released).
inline std::uint16_t unused_port(const std::string& ip) {
  Listener l(ip, 0);
  return l.port();
}

}  // namespace zavo_crm_lib::testing
