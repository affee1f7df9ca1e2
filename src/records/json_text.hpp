// Parses the text of a stored record file as one JSON value: the whole text, followed by nothing but
// blanks, tabs, line feeds and carriage returns; no byte-order mark; texts must be valid UTF-8. Never
// throws; nesting deeper than 128 levels fails the parse instead of being followed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "common/json_read.hpp"
#include "common/result.hpp"

namespace zavo_crm_lib {

// A member repeated in one object counts once, with its last value. Before the earlier value is
// replaced, this check sees it: `depth` is the depth of the object (1 for the root), `key` the member's
// name. Its error fails the parse, so a reader can refuse a repeated member or a bad value that a later
// one would hide.
using RepeatedKeyCheck = std::function<Status(std::size_t depth, const std::string& key, const Json& earlier)>;

inline constexpr std::size_t kRecordMaxDepth = 128;

Result<Json> parse_record_json(std::string_view text, const RepeatedKeyCheck& repeated = {});

// Two JSON values are the same when they are of the same kind and: objects have the same member
// names with the same values in any order; arrays the same elements in order; texts the same bytes;
// numbers the same kind (non-negative integer, negative integer, fraction or exponent) and value.
bool same_json(const Json& a, const Json& b);

// The member `name` of an object, or null when the value is no object or has no such member.
const Json* json_member(const Json& value, const char* name);

}  // namespace zavo_crm_lib
