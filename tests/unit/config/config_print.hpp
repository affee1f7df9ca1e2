// Readable failure output for settings records in tests.
#pragma once

#include <ostream>

#include "config/config_json.hpp"

namespace zavo_crm_lib {
inline void PrintTo(const Config& c, std::ostream* os) { *os << serialize_config(c); }
}  // namespace zavo_crm_lib
