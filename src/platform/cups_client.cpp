/*
 * Wraps the CUPS client calls that one print job needs: connect, look up a queue, Create-Job, then
 * Send-Document or Cancel-Job. cups_start_document, cups_write_document (any number of times) and
 * cups_finish_document must run in this order on the same connection, as one streamed request.
 * Each reply is judged by cupsLastError after the call, so success depends on checking right after
 * each request. Requests given to cupsDoRequest are freed by CUPS, while the streamed request
 * stays owned here.
 */
#include "platform/cups_client.hpp"


#include "printing/printer_system.hpp"

namespace zavo_crm_lib {

namespace {

// Connection timeout passed to httpConnect2, in milliseconds.
constexpr int kConnectTimeoutMs = 30000;

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string percent_encode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are read as unsigned, so bytes from 0x80 up index the hex table correctly: the UTF-8
  // bytes 0xC3 0xA9 become "%C3%A9".
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High nibble, then low nibble: '/' (0x2F) becomes "%2F", so a name cannot add a path
      // segment.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Statuses up to this value are the successful ones, and every client or server error code is
// higher.
bool last_request_succeeded() { return cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE; }

ipp_t* new_job_request(ipp_op_t op, const CupsQueue& queue) {
  ipp_t* request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, queue.uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  return request;
}

}  // namespace

std::string cups_last_error_text() {
  const char* message = cupsLastErrorString();
  return system_error_text(message ? message : "", static_cast<std::uint32_t>(cupsLastError()));
}

Result<HttpPtr> cups_connect(const CupsServer& server) {
  // An empty address falls back to the client's default server.
  const std::string address = server.address.empty() ? cupsServer() : server.address;
  http_t* http = httpConnect2(address.c_str(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              kConnectTimeoutMs, nullptr);
  // A failed connection sets CUPS's own error ("Host is down", service unavailable).
  if (!http) return err(cups_last_error_text());
  return HttpPtr(http);
}

std::optional<CupsQueue> cups_find_queue(http_t* http, const std::string& name,
                                         const std::vector<const char*>& attributes) {
  if (name.empty()) return std::nullopt;
  CupsQueue queue;
  queue.name = name;
  // The request goes to the path on the connected scheduler, and the URI's host part stays
  // localhost whatever the address.
  queue.resource = "/printers/" + percent_encode(name);
  queue.uri = "ipp://localhost" + queue.resource;

  // printer-name is always asked for, because the exact-name check below needs it.
  std::vector<const char*> requested{"printer-name"};
  requested.insert(requested.end(), attributes.begin(), attributes.end());
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, queue.uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(requested.size()), nullptr, requested.data());
  IppPtr response(cupsDoRequest(http, request, queue.resource.c_str()));
  if (!response || !last_request_succeeded()) return std::nullopt;
  ipp_attribute_t* reported = ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME);
  const char* reported_name = reported ? ippGetString(reported, 0, nullptr) : nullptr;
  // Compares bytes exactly: asking for "Receipt" when the scheduler reports "receipt" gives none.
  if (!reported_name || name != reported_name) return std::nullopt;
  // The response moves into the queue, so the attributes live as long as the queue.
  queue.attributes = std::move(response);
  return queue;
}

int cups_create_job(http_t* http, const CupsQueue& queue, const std::string& job_name) {
  ipp_t* request = new_job_request(IPP_OP_CREATE_JOB, queue);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, job_name.c_str());
  IppPtr response(cupsDoRequest(http, request, queue.resource.c_str()));
  // 0 stands for any failure: a refused request, no reply or no job-id.
  if (!response || !last_request_succeeded()) return 0;
  ipp_attribute_t* id = ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER);
  return id ? ippGetInteger(id, 0) : 0;
}

bool cups_start_document(http_t* http, const CupsQueue& queue, int job_id, const std::string& document_name,
                         const char* format) {
  // Held in IppPtr because cupsSendRequest, unlike cupsDoRequest, leaves the request to the
  // caller.
  IppPtr request(new_job_request(IPP_OP_SEND_DOCUMENT, queue));
  ippAddInteger(request.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr, document_name.c_str());
  ippAddString(request.get(), IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
  ippAddBoolean(request.get(), IPP_TAG_OPERATION, "last-document", 1);
  // CONTINUE means the scheduler waits for the document body.
  return cupsSendRequest(http, request.get(), queue.resource.c_str(), CUPS_LENGTH_VARIABLE) == HTTP_STATUS_CONTINUE;
}

bool cups_write_document(http_t* http, std::span<const std::uint8_t> bytes) {
  // An empty chunk sends nothing and counts as success, so an empty document still goes on to
  // cups_finish_document.
  if (bytes.empty()) return true;
  return cupsWriteRequestData(http, reinterpret_cast<const char*>(bytes.data()), bytes.size()) ==
         HTTP_STATUS_CONTINUE;
}

bool cups_finish_document(http_t* http, const CupsQueue& queue) {
  // Reads the IPP reply to the streamed Send-Document; the status is taken after the reply is
  // read.
  IppPtr response(cupsGetResponse(http, queue.resource.c_str()));
  return response && last_request_succeeded();
}

bool cups_cancel_job(http_t* http, const CupsQueue& queue, int job_id) {
  ipp_t* request = new_job_request(IPP_OP_CANCEL_JOB, queue);
  ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_id);
  IppPtr response(cupsDoRequest(http, request, queue.resource.c_str()));
  return response && last_request_succeeded();
}

}  // namespace zavo_crm_lib
