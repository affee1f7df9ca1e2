/*
 * Builds the error texts that the record reader reports, each naming the key or variant in
 * backticks. The two texts that list the accepted names share one formatter.
 */
#include "records/reader_texts.hpp"

namespace zavo_crm_lib {

namespace {
// {"a","b"} gives "one of `a`, `b`", {"a"} gives just "`a`", and an empty list gives "there are no
// fields", for variants too.
std::string one_of(std::span<const std::string_view> accepted) {
  if (accepted.size() == 0) return "there are no fields";
  std::string out = accepted.size() == 1 ? "" : "one of ";
  bool first = true;
  for (auto name : accepted) {
    if (!first) out += ", ";
    first = false;
    out += '`';
    out += name;
    out += '`';
  }
  return out;
}
}  // namespace

std::string unknown_field_text(std::string_view key, std::span<const std::string_view> accepted) {
  return "unknown field `" + std::string(key) + "`, expected " + one_of(accepted);
}

std::string missing_field_text(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string duplicate_field_text(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

std::string invalid_length_text(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string unknown_variant_text(std::string_view name, std::span<const std::string_view> accepted) {
  return "unknown variant `" + std::string(name) + "`, expected " + one_of(accepted);
}

}  // namespace zavo_crm_lib
