// The exchange between a receipt job and its hidden receipt window. The job leaves a PendingReceipt in
// AppState; the window's page fetches the HTML and the width with receipt_data and answers with
// finish_receipt (grey pixels or an error text), which hands the answer to the waiting job once.
// Only a local page in a window labelled "receipt-..." may call either, and only for its own receipt.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <vector>

#include "app/command.hpp"
#include "common/json_read.hpp"
#include "common/result.hpp"

namespace zavo_crm_lib {

inline constexpr const char* kReceiptExpiredText = "Receipt expired";
inline constexpr const char* kReceiptAlreadySubmittedText = "Receipt already submitted";

// The pixel payload of finish_receipt, one grey byte per pixel: the packed text of the bytes (as the
// receipt view sends them, see receipt_pixels.hpp), or a JSON array of integers 0..255. Anything else
// is refused with the JSON reader's text.
Result<std::vector<std::uint8_t>> pixels_from_value(const Json& value);

// Whether the caller is a receipt window: a label of at least 8 bytes that begins with "receipt-".
bool is_receipt_window_label(const std::string& label);

struct AppState;

// The web process of receipt window `label` has ended: its job stops waiting at once and fails with
// "Receipt was cancelled" (the window can answer no more). Nothing when the slot holds another
// window's receipt, or its answer was given already.
void cancel_pending_receipt(AppState& state, const std::string& label);

// Synchronous command, no arguments: {"html": ..., "width": ...} of the caller's pending receipt.
Reply receipt_data(Call& call);

// Task command with the arguments width, height, pixels and error: hands the caller's answer to the
// waiting job. Replies null.
asio::awaitable<Reply> finish_receipt(Call call);

}  // namespace zavo_crm_lib
