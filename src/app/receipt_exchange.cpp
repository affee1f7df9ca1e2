/*
 * A receipt window's page calls receipt_data for its HTML and width, then calls finish_receipt
 * once with its answer. Both commands require a local receipt window whose label matches the one
 * in the pending slot. finish_receipt and cancel_pending_receipt each move the reply sender out of
 * the slot under the lock and use it after releasing the lock. Because the slot is emptied under
 * the lock, at most one of them reaches the waiting job, and a repeated answer gets "Receipt
 * already submitted". pixels_from_value accepts the payload as packed text or as an array of
 * bytes.
 */
#include "app/receipt_exchange.hpp"

#include <optional>
#include <string>
#include <utility>

#include "app/app.hpp"
#include "app/app_state.hpp"
#include "app/guards.hpp"
#include "app/pending_receipt.hpp"
#include "app/printer_locks.hpp"
#include "app/receipt_pixels.hpp"
#include "printing/escpos.hpp"

namespace zavo_crm_lib {

namespace {

constexpr std::string_view kReceiptLabelPrefix = "receipt-";

// The origin is checked before the label, so a non-local caller gets that check's error.
Status require_receipt_window(const Caller& caller) {
  if (auto s = require_local_origin(caller); !s.ok()) return s;
  if (!is_receipt_window_label(caller.label)) return err("Forbidden");
  return {};
}

}  // namespace

Result<std::vector<std::uint8_t>> pixels_from_value(const Json& value) {
  if (value.is_string()) return unpack_pixels(value.get_ref<const std::string&>());
  if (!value.is_array()) return err(invalid_type(value, "a sequence or base64 text of zlib-packed bytes"));
  const auto& items = value.get_ref<const Json::array_t&>();
  // Sized first, then filled by index; any bad item refuses the whole array.
  std::vector<std::uint8_t> pixels(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Json& item = items[i];
    // The common case, read without the general reader: a non-negative integer that fits a byte.
    if (item.is_number_unsigned()) {
      const auto n = item.get_ref<const Json::number_unsigned_t&>();
      // Items above 255, negative numbers and non-integers fall through to read_u8, which gives
      // either the byte or the refusal text.
      if (n <= 255) {
        pixels[i] = static_cast<std::uint8_t>(n);
        continue;
      }
    }
    auto byte = read_u8(item);
    if (!byte.ok()) return err(byte.error());
    pixels[i] = *byte;
  }
  return pixels;
}

bool is_receipt_window_label(const std::string& label) {
  // The length check guards the prefix comparison; the label "receipt-" alone passes.
  return label.size() >= kReceiptLabelPrefix.size() && label.compare(0, kReceiptLabelPrefix.size(), kReceiptLabelPrefix) == 0;
}

void cancel_pending_receipt(AppState& state, const std::string& label) {
  std::optional<ReceiptReplySender> reply;
  {
    auto slot = state.pending_receipt.lock();
    // A poisoned lock, an empty slot or another window's receipt leaves everything as it is.
    if (slot.poisoned() || !slot->has_value() || (*slot)->window_label != label) return;
    // The slot keeps its receipt but loses its sender, so a later finish_receipt from this window
    // is refused as already submitted.
    reply = std::exchange((*slot)->reply, std::nullopt);
  }
  // Dropped unsent outside the lock: the waiting job sees its channel closed.
}

Reply receipt_data(Call& call) {
  if (auto s = require_receipt_window(call.caller); !s.ok()) return Reply::failure(s.error());
  auto slot = call.app->state().pending_receipt.lock();
  if (slot.poisoned()) return Reply::failure(kPrinterBusyText);
  // A window whose label differs from the pending receipt's cannot read its HTML and is told the
  // receipt expired.
  if (!slot->has_value() || (*slot)->window_label != call.caller.label) return Reply::failure(kReceiptExpiredText);
  Json data = Json::object();
  data["html"] = (*slot)->html;
  data["width"] = (*slot)->width;
  return Reply::success(std::move(data));
}

asio::awaitable<Reply> finish_receipt(Call call) {
  // The arguments are read before the caller is checked, so a malformed call reports its argument
  // error first.
  auto width = arg_required<std::uint64_t>(call, "width", read_u64);
  if (!width.ok()) co_return Reply::failure(width.error());
  auto height = arg_required<std::uint64_t>(call, "height", read_u64);
  if (!height.ok()) co_return Reply::failure(height.error());
  auto pixels = arg_required<std::vector<std::uint8_t>>(call, "pixels", pixels_from_value);
  if (!pixels.ok()) co_return Reply::failure(pixels.error());
  // Optional: when present, the answer is a failure, and the width, height and pixels are read but
  // not sent.
  auto error = arg_optional<std::string>(call, "error", read_string);
  if (!error.ok()) co_return Reply::failure(error.error());
  if (auto s = require_receipt_window(call.caller); !s.ok()) co_return Reply::failure(s.error());

  std::optional<ReceiptReplySender> reply;
  {
    auto slot = call.app->state().pending_receipt.lock();
    if (slot.poisoned()) co_return Reply::failure(kPrinterBusyText);
    if (!slot->has_value() || (*slot)->window_label != call.caller.label) co_return Reply::failure(kReceiptExpiredText);
    // The width is compared only for an answer with pixels; the page may answer again after this.
    if (!error->has_value() && *width != (*slot)->width) co_return Reply::failure(kInvalidReceiptDimensionsText);
    // The exchange empties the slot's sender, so of two answers only the first reaches the job.
    reply = std::exchange((*slot)->reply, std::nullopt);
    if (!reply) co_return Reply::failure(kReceiptAlreadySubmittedText);
  }
  // Sent outside the lock; the job may have stopped waiting, then the answer is dropped.
  if (error->has_value()) {
    std::move(*reply).send(ReceiptAnswer::failed(std::move(**error)));
  } else {
    // Only the width was compared with the slot; the height is taken as sent.
    std::move(*reply).send(ReceiptAnswer::rendered(ReceiptImage{*width, *height, std::move(*pixels)}));
  }
  // Succeeds even when the job has stopped waiting and the answer is dropped.
  co_return Reply::success();
}

}  // namespace zavo_crm_lib
