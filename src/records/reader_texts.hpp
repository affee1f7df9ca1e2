// The JSON reader's texts for records read from JSON values, beside those of common/json_read.hpp.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace zavo_crm_lib {

// "unknown field `x`, expected one of `a`, `b`" (with one accepted key: "expected `a`").
std::string unknown_field_text(std::string_view key, std::span<const std::string_view> accepted);
// "missing field `x`"
std::string missing_field_text(std::string_view key);
// "duplicate field `x`"
std::string duplicate_field_text(std::string_view key);
// "invalid length <n>, expected <what>"
std::string invalid_length_text(std::size_t length, std::string_view expected);
// "unknown variant `x`, expected one of `a`, `b`"
std::string unknown_variant_text(std::string_view name, std::span<const std::string_view> accepted);

}  // namespace zavo_crm_lib
