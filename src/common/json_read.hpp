// Strict readers of JSON values with the JSON reader's error texts, shared by every record reader and
// by the command argument decoding:
//   "invalid type: <found>, expected <expected>"
//   "invalid value: <integer>, expected <type name>"
// A found value is described as: null, boolean `true`, integer `5`, floating point `1.5`,
// string "abc", sequence, map. Unsigned type names are u8, u16, u32, u64.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.hpp"

namespace zavo_crm_lib {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Describes the found value as the JSON reader's texts do.
std::string describe_json_value(const Json& v);

std::string invalid_type(const Json& found, std::string_view expected);

Result<std::string> read_string(const Json& v);
Result<bool> read_bool(const Json& v);
// Integers only: a number with a fraction or an exponent is no integer. Range checked against the type.
Result<std::uint8_t> read_u8(const Json& v);
Result<std::uint16_t> read_u16(const Json& v);
Result<std::uint32_t> read_u32(const Json& v);
Result<std::uint64_t> read_u64(const Json& v);
Result<double> read_f64(const Json& v);

// Parses JSON text strictly: the whole text, no byte-order mark, nothing after the value.
// Never throws. Nesting deeper than max_depth is refused rather than recursed into.
Result<Json> parse_json(std::string_view text, std::size_t max_depth = 512);

}  // namespace zavo_crm_lib
