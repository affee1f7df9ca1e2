/*
 * Converts a system-clock moment to whole milliseconds since the epoch, turning any moment before
 * it into 0 rather than into a huge unsigned value.
 */
#include "records/clock.hpp"

namespace zavo_crm_lib {

std::uint64_t millis_since_epoch(std::chrono::system_clock::time_point t) {
  auto since = t.time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::uint64_t now_ms() { return millis_since_epoch(std::chrono::system_clock::now()); }

}  // namespace zavo_crm_lib
