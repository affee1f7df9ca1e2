// Sorts a system printer into receipt, ordinary or virtual printer by fixed word lists matched
// against its name, driver and port. Nothing is asked of the printer itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "printing/system_printer.hpp"

namespace zavo_crm_lib {

// Splits at every character that is neither a letter nor a number (Unicode) nor "-" nor "/";
// each maximal run of kept characters is a token. "epson tm-t20ii receipt/80mm, pos" gives
// epson, tm-t20ii, receipt/80mm and pos.
std::vector<std::string> printer_name_tokens(std::string_view text);

// The record of the four inputs (unchanged) with its class and lastOk false.
SystemPrinter classify_printer(std::string name, bool is_default, std::string driver, std::string port);

}  // namespace zavo_crm_lib
