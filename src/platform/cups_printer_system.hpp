// The system printers of a Linux machine: the queues of the CUPS scheduler, with the spooler layer
// for RAW jobs and the device-context layer for image jobs.
#pragma once

#include "platform/cups_device_context.hpp"
#include "platform/cups_directory.hpp"
#include "platform/cups_spooler.hpp"
#include "printing/printer_system.hpp"

namespace zavo_crm_lib {

class CupsPrinterSystem : public PrinterSystem {
 public:
  // The scheduler at `server` (a socket path or host); empty: the client's own setting (CUPS_SERVER,
  // client.conf, the default local socket).
  explicit CupsPrinterSystem(CupsServer server = {})
      : directory_(server), spooler_(server), device_contexts_(server) {}

  PrinterDirectory& directory() override { return directory_; }
  SpoolerLayer& spooler() override { return spooler_; }
  DeviceContextLayer& device_contexts() override { return device_contexts_; }

 private:
  CupsDirectory directory_;
  CupsSpooler spooler_;
  CupsDeviceContexts device_contexts_;
};

}  // namespace zavo_crm_lib
