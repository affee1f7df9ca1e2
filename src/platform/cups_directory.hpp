// The installed printers as the CUPS scheduler lists its queues: name, make and model as the
// driver, device URI as the port, and the default destination.
#pragma once

#include "platform/cups_client.hpp"
#include "printing/printer_system.hpp"

namespace zavo_crm_lib {

class CupsDirectory : public PrinterDirectory {
 public:
  explicit CupsDirectory(CupsServer server) : server_(std::move(server)) {}

  Result<std::vector<ListedPrinter>> list_detailed() override;
  Result<std::vector<ListedPrinter>> list_names() override;
  std::optional<std::string> default_printer() override;

 private:
  Result<std::vector<ListedPrinter>> list(bool detailed);
  CupsServer server_;
};

}  // namespace zavo_crm_lib
