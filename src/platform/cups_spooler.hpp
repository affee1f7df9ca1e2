// The spooler layer over CUPS: a RAW document is one job whose only document, of the type
// application/vnd.cups-raw, reaches the printer's device unchanged.
#pragma once

#include "platform/cups_client.hpp"
#include "printing/printer_system.hpp"

namespace zavo_crm_lib {

class CupsSpooler : public SpoolerLayer {
 public:
  explicit CupsSpooler(CupsServer server) : server_(std::move(server)) {}
  std::unique_ptr<SpoolerPrinter> open_printer(const std::string& name) override;

 private:
  CupsServer server_;
};

}  // namespace zavo_crm_lib
