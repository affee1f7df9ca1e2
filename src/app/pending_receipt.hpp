// The receipt that waits in AppState for its hidden receipt window: the window's label, the HTML,
// the width in dots and the one-shot reply through which the window's answer reaches the job.
#pragma once

#include <asio.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "common/result.hpp"
#include "printing/receipt_image.hpp"

namespace zavo_crm_lib {

// What the receipt window answered: the rendered raster, or the error text that the page sent.
struct ReceiptAnswer {
  bool ok = false;
  ReceiptImage image;
  std::string error;

  static ReceiptAnswer rendered(ReceiptImage image) { return ReceiptAnswer{true, std::move(image), {}}; }
  static ReceiptAnswer failed(std::string text) { return ReceiptAnswer{false, {}, std::move(text)}; }
};

// The one-shot channel between the receipt window's answer and the waiting job. It buffers the one
// answer, so a sender never waits; when the sender is dropped unanswered the channel is closed and
// the waiting job sees that instead.
using ReceiptChannel = asio::experimental::concurrent_channel<void(std::error_code, ReceiptAnswer)>;

// The sending half. Sends at most once; dropping it unsent closes the channel.
class ReceiptReplySender {
 public:
  explicit ReceiptReplySender(std::shared_ptr<ReceiptChannel> channel) : channel_(std::move(channel)) {}
  ReceiptReplySender(ReceiptReplySender&& other) noexcept : channel_(std::move(other.channel_)) {}
  ReceiptReplySender& operator=(ReceiptReplySender&& other) noexcept {
    if (this != &other) {
      close();
      channel_ = std::move(other.channel_);
    }
    return *this;
  }
  ReceiptReplySender(const ReceiptReplySender&) = delete;
  ReceiptReplySender& operator=(const ReceiptReplySender&) = delete;
  ~ReceiptReplySender() { close(); }

  // Hands the answer over. When the job no longer waits, the answer stays in the channel and is
  // dropped with it.
  void send(ReceiptAnswer answer) && {
    auto channel = std::move(channel_);
    if (channel) (void)channel->try_send(std::error_code(), std::move(answer));
  }

 private:
  void close() {
    if (auto channel = std::move(channel_)) channel->close();
  }
  std::shared_ptr<ReceiptChannel> channel_;
};

struct PendingReceipt {
  // Present until the first accepted finish_receipt takes it.
  std::optional<ReceiptReplySender> reply;
  std::string window_label;
  std::string html;
  std::uint64_t width = 0;
};

}  // namespace zavo_crm_lib
