// The kind of one print job: a customer receipt or a kitchen ticket. Each kind has its own
// auto-print switch and may go to its own printer.
#pragma once

#include <string_view>

namespace zavo_crm_lib {

enum class ReceiptKind { Receipt, Kitchen };

// The name of the kind in log lines: "Receipt" or "Kitchen".
constexpr std::string_view receipt_kind_log_name(ReceiptKind kind) {
  return kind == ReceiptKind::Kitchen ? "Kitchen" : "Receipt";
}

}  // namespace zavo_crm_lib
