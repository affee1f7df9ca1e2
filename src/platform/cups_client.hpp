// The IPP exchanges with the CUPS scheduler that the printer layers share: connecting, finding a
// queue by its exact name, creating, feeding and cancelling jobs. Only src/platform uses CUPS.
#pragma once

#include <cups/cups.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace zavo_crm_lib {

struct HttpCloser {
  void operator()(http_t* http) const { httpClose(http); }
};
using HttpPtr = std::unique_ptr<http_t, HttpCloser>;

struct IppDeleter {
  void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppPtr = std::unique_ptr<ipp_t, IppDeleter>;

// Where the scheduler listens: a socket path or host name; empty means the client's own setting
// (CUPS_SERVER, client.conf, the default local socket).
struct CupsServer {
  std::string address;
};

// The text of CUPS's last error with its IPP status code.
std::string cups_last_error_text();

// A connection to the scheduler, or the system's text of the failure.
Result<HttpPtr> cups_connect(const CupsServer& server);

// A queue of the scheduler, found by exactly its name.
struct CupsQueue {
  std::string name;
  std::string uri;       // ipp://localhost/printers/<name, percent-encoded>
  std::string resource;  // /printers/<name, percent-encoded>
  IppPtr attributes;     // the requested printer attributes
};

// Asks the scheduler for the queue of this name. The name only ever selects a queue: every byte
// outside the URI's unreserved characters is percent-encoded, and the queue must report exactly
// this name back (the scheduler itself matches names without regard to case). None when there is
// no such queue or the scheduler cannot be asked.
std::optional<CupsQueue> cups_find_queue(http_t* http, const std::string& name,
                                         const std::vector<const char*>& attributes);

// Create-Job with the given job name; the job id, or 0.
int cups_create_job(http_t* http, const CupsQueue& queue, const std::string& job_name);

// Starts the job's only document (streamed, of unknown length). False when the scheduler refused.
bool cups_start_document(http_t* http, const CupsQueue& queue, int job_id, const std::string& document_name,
                         const char* format);
bool cups_write_document(http_t* http, std::span<const std::uint8_t> bytes);
// Ends the streamed document and reads the scheduler's answer: true when it accepted the document.
bool cups_finish_document(http_t* http, const CupsQueue& queue);

bool cups_cancel_job(http_t* http, const CupsQueue& queue, int job_id);

}  // namespace zavo_crm_lib
