// The list of installed system printers: read from the printer directory with a names-only
// fallback, classified, with adjacent duplicates dropped; and its JSON form for the pages.
#pragma once

#include <string>
#include <vector>

#include "common/json_read.hpp"
#include "common/result.hpp"
#include "printing/printer_system.hpp"
#include "printing/system_printer.hpp"

namespace zavo_crm_lib {

// Reads the list fresh (nothing is cached). The detailed list first; when it cannot be read a
// warning "printer details unavailable, names only: " + the error is logged and the names-only list
// is used. Both unreadable: "Unable to list system printers: " + the names-only call's text.
Result<std::vector<SystemPrinter>> list_system_printers(PrinterDirectory& directory);

// Sets lastOk of every entry to whether "system:" + its name equals the last-printer key exactly.
void mark_last_printer(std::vector<SystemPrinter>& printers, const std::string& last_printer_key);

// {"name":..,"isDefault":..,"driver":..,"port":..,"class":..,"lastOk":..} in this key order.
OrderedJson system_printer_json(const SystemPrinter& printer);
OrderedJson system_printers_json(const std::vector<SystemPrinter>& printers);

}  // namespace zavo_crm_lib
