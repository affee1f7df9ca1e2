// The receipt that waits in AppState for its hidden receipt window: the window's label, the HTML,
// the width in dots and the one-shot reply through which the window's answer reaches the job.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/result.hpp"
#include "printing/receipt_image.hpp"

namespace zavo_crm_lib {

// Delivers the receipt window's answer (pixels or an error text) to the waiting job, at most once.
using ReceiptReply = std::function<void(Result<ReceiptImage>)>;

struct PendingReceipt {
  std::string label;
  std::string html;
  std::uint32_t width = 0;
  ReceiptReply reply;
};

}  // namespace zavo_crm_lib
