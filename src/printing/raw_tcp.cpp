#include "printing/raw_tcp.hpp"

#include <algorithm>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include "printing/socket_error_text.hpp"
#include "printing/tcp_acknowledged.hpp"

namespace zavo_crm_lib {

using asio::experimental::as_tuple;
using namespace asio::experimental::awaitable_operators;

asio::ip::tcp::endpoint to_endpoint(const PrinterAddress& address) {
  return {asio::ip::address_v4(address.octets), address.port};
}

asio::awaitable<Status> send_raw_tcp(asio::ip::tcp::endpoint address, std::span<const std::uint8_t> bytes) {
  auto ex = co_await asio::this_coro::executor;
  asio::ip::tcp::socket socket(ex);
  auto [connect_ec] = co_await socket.async_connect(address, as_tuple(asio::use_awaitable));
  if (connect_ec) co_return err(socket_error_text(connect_ec));
  // A copy that is given up (its limit passed, a failure) is aborted: the socket is reset and the bytes
  // the printer has not taken yet are dropped, so they cannot print later, after the job was reported
  // failed and the ticket sent again. Only a copy the printer took whole is closed in order. (The
  // close must be asked for: a socket's destructor would switch the lingering off and close in order.)
  std::error_code linger_ec;
  socket.set_option(asio::socket_base::linger(true, 0), linger_ec);
  struct AbortUnlessClosed {
    asio::ip::tcp::socket& socket;
    ~AbortUnlessClosed() {
      std::error_code ignored;
      if (socket.is_open()) socket.close(ignored);
    }
  } abort_unless_closed{socket};

  asio::steady_timer pause(ex);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const std::size_t chunk_end = sent + std::min(kRawTcpChunk, bytes.size() - sent);
    // Repeat partial writes until the printer has accepted the whole chunk.
    while (sent < chunk_end) {
      auto [ec, n] = co_await socket.async_write_some(asio::buffer(bytes.data() + sent, chunk_end - sent),
                                                      as_tuple(asio::use_awaitable));
      if (ec) co_return err(socket_error_text(ec));
      if (n == 0) co_return err(kWriteZeroText);
      sent += n;
    }
    pause.expires_after(kRawTcpPause);
    auto [pause_ec] = co_await pause.async_wait(as_tuple(asio::use_awaitable));
    if (pause_ec) co_return err(socket_error_text(pause_ec));
  }

  // The printer sees the end of the stream; a non-blocking shutdown completes at once.
  std::error_code ec;
  socket.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  if (ec) co_return err(socket_error_text(ec));
  // Written is not printed: the copy counts as sent only once the printer has taken every byte and
  // the end of the stream. A printer that stops reading keeps this waiting until the caller's limit.
  auto taken = wait_until_acknowledged(socket);
  Status acknowledged = co_await std::move(taken);
  if (!acknowledged.ok()) co_return acknowledged;
  socket.set_option(asio::socket_base::linger(false, 0), ec);
  socket.close(ec);
  co_return Status::success();
}

asio::awaitable<Status> send_raw_tcp_within(asio::ip::tcp::endpoint address, std::span<const std::uint8_t> bytes,
                                            std::chrono::steady_clock::duration limit) {
  asio::steady_timer deadline(co_await asio::this_coro::executor, limit);
  // Both sides are named before the co_await (g++ 12 may destroy temporaries inside it twice).
  auto sending = send_raw_tcp(address, bytes);
  auto expiry = deadline.async_wait(as_tuple(asio::use_awaitable));
  auto race = std::move(sending) || std::move(expiry);
  auto r = co_await std::move(race);
  if (r.index() == 0) co_return std::get<0>(std::move(r));
  co_return err(kPrinterTimedOutText);
}

}  // namespace zavo_crm_lib
