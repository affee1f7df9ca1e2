// One HTTP(S) GET through libcurl for the updater: redirects followed up to a limit, only http and
// https (also after a redirect), a size limit checked against the announced length and the bytes
// received, and a callback per received chunk. Blocking; the caller runs it on the blocking pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace zavo_crm_lib {

// Called once per received chunk: its length, and the total length when the server announced one.
using ChunkCallback = std::function<void(std::uint64_t chunk, std::optional<std::uint64_t> total)>;

struct HttpGetOptions {
  std::uint64_t max_bytes = 0;      // the largest body accepted
  std::string ca_file;              // extra trust anchors (a PEM file); empty: the system's
  long max_redirects = 10;
  std::chrono::seconds max_time{0};  // the whole transfer; 0: no limit beyond the stall limit
  ChunkCallback on_chunk;           // may be empty
};

// The body of a 2xx answer, or an error text naming what failed (transfer, status, size).
Result<std::vector<std::uint8_t>> http_get(const std::string& url, const HttpGetOptions& options);

}  // namespace zavo_crm_lib
