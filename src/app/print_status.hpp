// The printing status that the CRM page may ask for: the auto-print switches, whether each role
// (receipt, kitchen) has a printer with its paper width and copies, whether a separate kitchen printer
// is on, and the device id. No printer names, hosts or ports.
#pragma once

#include <cstdint>
#include <string>

#include "app/command.hpp"
#include "common/json_read.hpp"
#include "common/result.hpp"
#include "config/config.hpp"
#include "config/receipt_kind.hpp"

namespace zavo_crm_lib {

struct RoleStatus {
  bool ready = false;
  std::uint16_t width_mm = 80;
  std::uint8_t copies = 1;

  bool operator==(const RoleStatus&) const = default;
};

struct PrintStatus {
  bool auto_print = false;
  bool auto_print_receipt = false;
  std::uint64_t auto_print_since = 0;
  RoleStatus receipt;
  RoleStatus kitchen;
  bool separate_kitchen = false;
  std::string device_id;

  bool operator==(const PrintStatus&) const = default;
};

// The role of one kind of job: its print target's width and copies, or not ready (80 mm, 1 copy).
RoleStatus role_status(const Config& config, ReceiptKind kind);

// The status from one copy of the settings and the device id.
PrintStatus print_status_of(const Config& config, const std::string& device_id);

// {"autoPrint","autoPrintReceipt","autoPrintSince","receipt","kitchen","separateKitchen","deviceId"}
// in this order; each role as {"ready","widthMm","copies"}.
OrderedJson print_status_json(const PrintStatus& status);

// Synchronous command, no arguments: the CRM page in "main" or a local page.
Reply print_status(Call& call);

}  // namespace zavo_crm_lib
