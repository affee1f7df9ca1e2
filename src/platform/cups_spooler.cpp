#include "platform/cups_spooler.hpp"

namespace zavo_crm_lib {

namespace {

constexpr const char* kRawFormat = "application/vnd.cups-raw";

// Start document creates the job; start page opens its document as a stream that the writes feed;
// end document closes the stream and waits for the scheduler to accept it.
class CupsSpoolerPrinter : public SpoolerPrinter {
 public:
  CupsSpoolerPrinter(HttpPtr http, CupsQueue queue) : http_(std::move(http)), queue_(std::move(queue)) {}

  bool start_doc(const RawDocument& doc) override {
    if (!http_ || job_id_ != 0 || doc.data_type != "RAW") return false;
    job_id_ = cups_create_job(http_.get(), queue_, doc.name);
    document_name_ = doc.name;
    return job_id_ != 0;
  }

  bool start_page() override {
    if (job_id_ == 0 || streaming_ || page_started_) return false;
    page_started_ = true;
    streaming_ = cups_start_document(http_.get(), queue_, job_id_, document_name_, kRawFormat);
    return streaming_;
  }

  std::optional<std::size_t> write(std::span<const std::uint8_t> bytes) override {
    if (!streaming_ || !cups_write_document(http_.get(), bytes)) return std::nullopt;
    return bytes.size();
  }

  bool end_page() override { return streaming_; }

  bool end_doc() override {
    if (job_id_ == 0) return false;
    bool accepted = false;
    if (streaming_) {
      accepted = cups_finish_document(http_.get(), queue_);
    } else {
      // No document was started: the empty job is withdrawn instead of waiting in the queue.
      cups_cancel_job(http_.get(), queue_, job_id_);
    }
    streaming_ = false;
    job_id_ = 0;
    return accepted;
  }

  bool close() override {
    http_.reset();
    return true;
  }

 private:
  HttpPtr http_;
  CupsQueue queue_;
  std::string document_name_;
  int job_id_ = 0;
  bool page_started_ = false;
  bool streaming_ = false;
};

}  // namespace

std::unique_ptr<SpoolerPrinter> CupsSpooler::open_printer(const std::string& name) {
  auto http = cups_connect(server_);
  if (!http.ok()) return nullptr;
  auto queue = cups_find_queue(http->get(), name, {});
  if (!queue) return nullptr;
  return std::make_unique<CupsSpoolerPrinter>(std::move(*http), std::move(*queue));
}

}  // namespace zavo_crm_lib
