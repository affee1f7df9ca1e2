// The probes of a printer scan: a TCP connection attempt per candidate host and port, closed at
// once when it opens (nothing is sent), at most 256 attempts at a time, each limited to 1.2 s from
// the moment it may start.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "discovery/scan_hosts.hpp"

namespace zavo_crm_lib {

inline constexpr std::chrono::milliseconds kProbeTimeout{1200};
inline constexpr std::size_t kProbePermits = 256;

// One host and port: the answer when a connection opened within the limit.
asio::awaitable<std::optional<ScanHost>> probe_printer_port(Ipv4Octets host, std::uint16_t port,
                                                            std::chrono::steady_clock::duration limit);

// Probes every host on every port, host by host in list order and the ports in the given order.
// At most `permits` probes run at a time, each started as a permit frees; a probe that fails,
// times out or throws is no answer. Returns when every probe has ended.
asio::awaitable<ScanAnswers> probe_hosts(std::vector<Ipv4Octets> hosts, std::vector<std::uint16_t> ports,
                                         std::chrono::steady_clock::duration limit, std::size_t permits);

}  // namespace zavo_crm_lib
