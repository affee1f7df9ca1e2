#include "printing/tcp_connect.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include "printing/socket_error_text.hpp"

namespace zavo_crm_lib {

using asio::experimental::as_tuple;
using namespace asio::experimental::awaitable_operators;

asio::awaitable<ConnectAttempt> connect_and_close(asio::ip::tcp::endpoint address,
                                                 std::chrono::steady_clock::duration limit) {
  auto ex = co_await asio::this_coro::executor;
  asio::ip::tcp::socket socket(ex);
  asio::steady_timer deadline(ex, limit);
  // Both sides complete without throwing, so the first to complete decides; the other is cancelled.
  // They are named before the co_await (g++ 12 may destroy temporaries inside it twice).
  auto connecting = socket.async_connect(address, as_tuple(asio::use_awaitable));
  auto expiry = deadline.async_wait(as_tuple(asio::use_awaitable));
  auto race = std::move(connecting) || std::move(expiry);
  auto r = co_await std::move(race);
  std::error_code ignored;
  if (r.index() == 1) {
    socket.close(ignored);
    co_return ConnectAttempt{ConnectAttempt::Outcome::TimedOut, {}};
  }
  auto [ec] = std::get<0>(r);
  socket.close(ignored);
  if (ec) co_return ConnectAttempt{ConnectAttempt::Outcome::Failed, socket_error_text(ec)};
  co_return ConnectAttempt{ConnectAttempt::Outcome::Opened, {}};
}

}  // namespace zavo_crm_lib
