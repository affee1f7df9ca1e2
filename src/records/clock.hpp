// The program's one clock rule: milliseconds since the Unix epoch, 0 when the clock is before it.
#pragma once

#include <chrono>
#include <cstdint>

namespace zavo_crm_lib {

// The rule applied to a given moment of the system clock.
std::uint64_t millis_since_epoch(std::chrono::system_clock::time_point t);

std::uint64_t now_ms();

}  // namespace zavo_crm_lib
