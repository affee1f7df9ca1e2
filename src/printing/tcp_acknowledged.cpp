#include "printing/tcp_acknowledged.hpp"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <cerrno>

#include "printing/socket_error_text.hpp"

namespace zavo_crm_lib {

namespace {

std::error_code os_error(int value) { return {value, asio::system_category()}; }

// The connection's pending error, or a reset when the connection is closed without one: a closed
// connection with bytes still queued never delivers them.
std::error_code connection_failure(int fd) {
  int pending = 0;
  socklen_t len = sizeof pending;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &len) != 0) return os_error(errno);
  if (pending != 0) return os_error(pending);
  tcp_info info{};
  len = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return os_error(errno);
  if (info.tcpi_state == TCP_CLOSE) return os_error(ECONNRESET);
  return {};
}

}  // namespace

Result<std::size_t> unacknowledged_bytes(asio::ip::tcp::socket& socket) {
  int queued = 0;
  if (::ioctl(socket.native_handle(), SIOCOUTQ, &queued) != 0) return err(socket_error_text(os_error(errno)));
  return static_cast<std::size_t>(std::max(queued, 0));
}

asio::awaitable<Status> wait_until_acknowledged(asio::ip::tcp::socket& socket) {
  using asio::experimental::as_tuple;
  asio::steady_timer pause(socket.get_executor());
  std::chrono::milliseconds next = kAcknowledgedFirstPause;
  for (;;) {
    auto queued = unacknowledged_bytes(socket);
    if (!queued.ok()) co_return err(queued.error());
    if (*queued == 0) co_return Status::success();
    if (auto failure = connection_failure(socket.native_handle())) {
      // The two looks are not one: a printer that takes the end of the stream and closes at once can
      // finish the connection in order between them (the socket then reads as closed). The queue is
      // read again, and a connection whose every byte and end were acknowledged is a copy sent, not
      // a reset: reported failed, its ticket would be printed a second time.
      auto again = unacknowledged_bytes(socket);
      if (again.ok() && *again == 0) co_return Status::success();
      co_return err(socket_error_text(failure));
    }
    pause.expires_after(next);
    auto [ec] = co_await pause.async_wait(as_tuple(asio::use_awaitable));
    if (ec) co_return err(socket_error_text(ec));
    next = std::min(next * 2, kAcknowledgedLongestPause);
  }
}

}  // namespace zavo_crm_lib
