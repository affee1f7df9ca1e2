// One TCP connection attempt with a deadline, closed at once when it opens: nothing is sent or read.
// Used by the printer connection test and by the network scan's probes.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <string>

namespace zavo_crm_lib {

struct ConnectAttempt {
  enum class Outcome { Opened, Failed, TimedOut };
  Outcome outcome = Outcome::Failed;
  std::string error;  // for Failed: "<message> (os error N)"
};

asio::awaitable<ConnectAttempt> connect_and_close(asio::ip::tcp::endpoint address,
                                                 std::chrono::steady_clock::duration limit);

}  // namespace zavo_crm_lib
