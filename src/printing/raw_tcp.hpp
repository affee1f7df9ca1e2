// Network output to a thermal printer: one new TCP connection per copy, the bytes written in chunks
// of at most 4096 with a 10 ms pause after each, then the sending direction shut down, a wait until
// the printer has acknowledged every byte and the end of the stream, and the connection closed. No
// deadline of its own: the caller bounds the call (see send_raw_tcp_within); abandoning the
// operation closes the connection at once.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <span>

#include "common/result.hpp"
#include "config/printer_address.hpp"

namespace zavo_crm_lib {

inline constexpr std::size_t kRawTcpChunk = 4096;
inline constexpr std::chrono::milliseconds kRawTcpPause{10};
inline constexpr const char* kPrinterTimedOutText = "Printer timed out";
inline constexpr const char* kWriteZeroText = "write zero";

asio::ip::tcp::endpoint to_endpoint(const PrinterAddress& address);

// Sends one copy. Errors: the failing step's "<message> (os error N)" (a printer that resets the
// connection before it has taken the whole copy included), or "write zero" when a write accepts no
// bytes. The caller keeps `bytes` alive until the call ends.
asio::awaitable<Status> send_raw_tcp(asio::ip::tcp::endpoint address, std::span<const std::uint8_t> bytes);

// send_raw_tcp bounded by `limit`: when it passes first, the connection is dropped and the result
// is "Printer timed out".
asio::awaitable<Status> send_raw_tcp_within(asio::ip::tcp::endpoint address, std::span<const std::uint8_t> bytes,
                                            std::chrono::steady_clock::duration limit);

}  // namespace zavo_crm_lib
