// Waiting until the peer of a TCP connection has taken every byte written to it: the socket's queue
// of unsent and unacknowledged bytes (SIOCOUTQ, which counts the end of the stream too) is empty.
// Until then the bytes may sit in this host's buffers, and a printer that never reads has printed
// nothing although every write succeeded.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstddef>

#include "common/result.hpp"

namespace zavo_crm_lib {

// The first and the longest pause between two looks at the queue; the pause doubles in between.
inline constexpr std::chrono::milliseconds kAcknowledgedFirstPause{1};
inline constexpr std::chrono::milliseconds kAcknowledgedLongestPause{16};

// Bytes written to the socket that its peer has not acknowledged yet (the end of the stream, once
// shut down, counts as one), or the error text of the look.
Result<std::size_t> unacknowledged_bytes(asio::ip::tcp::socket& socket);

// Polls the queue on timers of the socket's executor until it is empty. Fails with the connection's
// error (a reset: "Connection reset by peer (os error 104)") when the connection ended with bytes
// still queued; a connection that ended in order with nothing queued is a success, whenever it is
// seen. No limit of its own: the caller bounds it, and abandoning it stops the polling.
asio::awaitable<Status> wait_until_acknowledged(asio::ip::tcp::socket& socket);

}  // namespace zavo_crm_lib
