// The JSON forms of the settings record: the strict reader (the argument of set_config), the compact
// text of command replies, the indented file form of settings.json, and the in-memory JSON value that
// the loader compares with a parsed file. All writers keep the members in record order.
#pragma once

#include <string>

#include "common/json_read.hpp"
#include "common/result.hpp"
#include "config/config.hpp"

namespace zavo_crm_lib {

// Reads a Config strictly: an object whose keys are all among the 13 (missing ones take their
// defaults) or an array of at most 13 values in member order. Values must have their member's type
// and range; the first refusal is the JSON reader's text and nothing of the record survives.
Result<Config> config_from_value(const Json& value);
Result<KitchenPrinter> kitchen_printer_from_value(const Json& value);

// The members as an ordered JSON object (numbers as unsigned integers).
OrderedJson config_to_ordered_json(const Config& config);
OrderedJson kitchen_printer_to_ordered_json(const KitchenPrinter& kitchen);

// The JSON value whose objects compare without regard to member order.
Json config_to_json_value(const Config& config);
Json kitchen_printer_to_json_value(const KitchenPrinter& kitchen);

// One line, no blank anywhere.
std::string serialize_config(const Config& config);

// Indented by two blanks per level, no final line break: 23 lines.
std::string config_file_text(const Config& config);

}  // namespace zavo_crm_lib
