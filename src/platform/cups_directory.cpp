/*
 * Lists the CUPS scheduler's queues with one CUPS-Get-Printers request and turns each printer
 * group of the response into one ListedPrinter. The request asks either for the name alone or also
 * for the make and model and the device URI. Each call opens its own connection to the configured
 * server. default_printer asks the scheduler for its default destination and gives none when the
 * connection fails or no default exists.
 */
#include "platform/cups_directory.hpp"

namespace zavo_crm_lib {

namespace {

// Only the first value is read; a missing attribute or one without a string value gives none.
std::optional<std::string> text_of(ipp_attribute_t* attr) {
  if (!attr) return std::nullopt;
  const char* value = ippGetString(attr, 0, nullptr);
  if (!value) return std::nullopt;
  return std::string(value);
}

}  // namespace

Result<std::vector<ListedPrinter>> CupsDirectory::list_detailed() { return list(true); }

Result<std::vector<ListedPrinter>> CupsDirectory::list_names() { return list(false); }

Result<std::vector<ListedPrinter>> CupsDirectory::list(bool detailed) {
  auto http = cups_connect(server_);
  if (!http.ok()) return err(http.error());

  static const char* const kDetailed[] = {"printer-name", "printer-make-and-model", "device-uri"};
  static const char* const kNames[] = {"printer-name"};
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  if (detailed)
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 3, nullptr, kDetailed);
  else
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, kNames);
  IppPtr response(cupsDoRequest(http->get(), request, "/"));
  // A scheduler without queues answers "not found".
  if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return std::vector<ListedPrinter>{};
  // A missing response or any status above the last success code is a failure, reported with the
  // client's last error text.
  if (!response || cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE) return err(cups_last_error_text());

  // Each printer is one group of printer attributes, in the scheduler's order.
  std::vector<ListedPrinter> printers;
  ListedPrinter* current = nullptr;
  for (ipp_attribute_t* attr = ippFirstAttribute(response.get()); attr; attr = ippNextAttribute(response.get())) {
    const char* name = ippGetName(attr);
    // Group separators have no name, and attributes of other groups carry another tag; both end
    // the current printer, so the next printer attribute starts a new entry.
    if (ippGetGroupTag(attr) != IPP_TAG_PRINTER || !name) {
      current = nullptr;
      continue;
    }
    // A group that lacks printer-name still yields an entry, with its name left as none.
    if (!current) current = &printers.emplace_back();
    const std::string_view key = name;
    if (key == "printer-name") {
      current->name = text_of(attr);
    } else if (detailed && key == "printer-make-and-model") {
      current->driver = text_of(attr);
    } else if (detailed && key == "device-uri") {
      current->port = text_of(attr);
    }
  }
  return printers;
}

std::optional<std::string> CupsDirectory::default_printer() {
  auto http = cups_connect(server_);
  if (!http.ok()) return std::nullopt;
  const char* name = cupsGetDefault2(http->get());
  if (!name) return std::nullopt;
  return std::string(name);
}

}  // namespace zavo_crm_lib
