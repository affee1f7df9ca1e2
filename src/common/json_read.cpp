/*
 * Turns JSON values into typed results with fixed error texts, and parses text into a value. Each
 * reader checks the type first and otherwise returns invalid_type, whose found part comes from
 * describe_json_value. The unsigned readers share one template that adds a range check. parse_json
 * measures nesting depth on the raw text before the library parser runs, and turns any exception
 * into an error result.
 */
#include "common/json_read.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

namespace zavo_crm_lib {

namespace {

// Whole finite numbers below 1e16 in magnitude keep one decimal, so 5.0 reads as `5.0`; every
// other value uses the library's own dump text.
std::string format_float(double d) {
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", d);
    return buf;
  }
  return Json(d).dump();
}

// The unsigned branch sees only non-negative integers, so the signed branch catches negatives. For
// uint8_t, 300 gives "invalid value: integer `300`, expected u8", and 5.0 falls through to
// "invalid type: floating point `5.0`, expected u8".
template <class T>
Result<T> read_unsigned(const Json& v, std::string_view name) {
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > std::numeric_limits<T>::max())
      return err("invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(name));
    return static_cast<T>(n);
  }
  if (v.is_number_integer()) {
    auto n = v.get<std::int64_t>();
    return err("invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(name));
  }
  return err(invalid_type(v, name));
}

}  // namespace

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_float:
      return "floating point `" + format_float(v.get<double>()) + "`";
    case Json::value_t::string:
      // The string is dumped again so it comes out quoted and escaped; invalid UTF-8 bytes are
      // replaced instead of making dump throw.
      return "string " + Json(v.get<std::string>()).dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

Result<std::string> read_string(const Json& v) {
  if (!v.is_string()) return err(invalid_type(v, "a string"));
  return v.get<std::string>();
}

Result<bool> read_bool(const Json& v) {
  if (!v.is_boolean()) return err(invalid_type(v, "a boolean"));
  return v.get<bool>();
}

Result<std::uint8_t> read_u8(const Json& v) { return read_unsigned<std::uint8_t>(v, "u8"); }
Result<std::uint16_t> read_u16(const Json& v) { return read_unsigned<std::uint16_t>(v, "u16"); }
Result<std::uint32_t> read_u32(const Json& v) { return read_unsigned<std::uint32_t>(v, "u32"); }
Result<std::uint64_t> read_u64(const Json& v) { return read_unsigned<std::uint64_t>(v, "u64"); }

// Integers are accepted too and converted to double.
Result<double> read_f64(const Json& v) {
  if (!v.is_number()) return err(invalid_type(v, "f64"));
  return v.get<double>();
}

Result<Json> parse_json(std::string_view text, std::size_t max_depth) {
  // Refuse deep nesting before the recursive parser sees it.
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  // Only brackets outside strings count, and a backslash escape keeps \" from ending a string.
  // With max_depth 2, "[[[]]]" is refused at its third "[".
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > max_depth) return err("recursion limit exceeded");
    } else if (c == ']' || c == '}') {
      if (depth > 0) --depth;
    }
  }
  // The library parser would skip a leading UTF-8 byte-order mark, so the mark is checked here
  // first.
  try {
    // ignore_comments = false; a byte-order mark is refused like any other stray byte.
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
      return err("expected value at line 1 column 1");
    // The iterator form reads the whole range and throws on anything after the value; the
    // exception text becomes the error.
    return Json::parse(text.begin(), text.end());
  } catch (const std::exception& e) {
    return err(e.what());
  }
}

}  // namespace zavo_crm_lib
