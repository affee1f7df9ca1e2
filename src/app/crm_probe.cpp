/*
 * Checks whether the CRM answers by sending one HTTP GET through libcurl and keeping only the
 * final status code, then moves the calling window there. setup configures the easy handle, and
 * on_header watches each header line. At the blank line that ends a head with status 200 or more,
 * on_header records the status and aborts the transfer; on_body aborts on any body data. probe_crm
 * then takes the recorded status, or the code libcurl reports after a completed transfer, or else
 * the transport error text. open_crm runs the blocking probe on the blocking executor and returns
 * to its own executor before navigating.
 */
#include "app/crm_probe.hpp"

#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "app/app.hpp"
#include "app/guards.hpp"
#include "app/http_status.hpp"
#include "common/logging.hpp"
#include "common/url.hpp"

namespace zavo_crm_lib {

namespace {

// Shared with on_header through CURLOPT_HEADERDATA; the handle lets the callback read the response
// code, and status stays empty until a final head ends.
struct HeadState {
  CURL* handle = nullptr;
  std::optional<long> status;
};

// Stops the transfer at the end of the final answer head: the body is never read.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* state = static_cast<HeadState*>(user);
  const std::size_t n = size * count;
  // A head ends at an empty line, either CRLF or a bare LF.
  const bool blank = (n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n');
  if (blank) {
    long code = 0;
    curl_easy_getinfo(state->handle, CURLINFO_RESPONSE_CODE, &code);
    // A 1xx head such as 100 is interim and another head follows, so the callback lets it pass.
    if (code >= 200) {
      state->status = code;
      // Returning a count other than n makes libcurl stop with an error; probe_crm checks the
      // recorded status before that error code.
      return 0;  // aborts the transfer
    }
  }
  return n;
}

// Any body chunk also stops the transfer, since returning 0 differs from the chunk's size.
std::size_t on_body(char*, std::size_t, std::size_t, void*) { return 0; }

Status setup(CURL* h, const CrmProbeRequest& request, HeadState& state, char* errbuf) {
  // Each option's failure code becomes libcurl's message, and the first failing option ends the
  // setup.
  auto check = [](CURLcode rc) -> Status {
    if (rc == CURLE_OK) return {};
    return err(curl_easy_strerror(rc));
  };
  Status s;
  if (!(s = check(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf)))) return s;
  if (!(s = check(curl_easy_setopt(h, CURLOPT_URL, request.url.c_str())))) return s;
  if (!(s = check(curl_easy_setopt(h, CURLOPT_HTTPGET, 1L)))) return s;
  // Redirects are not followed, so a 3xx is itself the answer and open_crm treats it as
  // unavailable.
  if (!(s = check(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L)))) return s;
  if (!(s = check(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, request.timeout_ms)))) return s;
  // Stops libcurl from using signals for its timeout, which matters when the probe runs on a
  // worker thread.
  if (!(s = check(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L)))) return s;
  if (!(s = check(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header)))) return s;
  if (!(s = check(curl_easy_setopt(h, CURLOPT_HEADERDATA, &state)))) return s;
  if (!(s = check(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body)))) return s;
  // The CA file is set only when one is given; otherwise libcurl's default roots apply.
  if (!request.ca_file.empty())
    if (!(s = check(curl_easy_setopt(h, CURLOPT_CAINFO, request.ca_file.c_str())))) return s;
  return {};
}

}  // namespace

Result<CrmProbeAnswer> probe_crm(const CrmProbeRequest& request) {
  static std::once_flag global_init;
  // curl_global_init runs once per process, before the first handle is made.
  std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  // Declared before the handle, so it is destroyed after it.
  char errbuf[CURL_ERROR_SIZE] = {0};  // outlives the handle, which may still write to it
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), &curl_easy_cleanup);
  if (!h) return err("Unable to make the HTTP client");
  HeadState state{h.get()};
  if (auto s = setup(h.get(), request, state, errbuf); !s.ok()) return err(s.error());

  const CURLcode rc = curl_easy_perform(h.get());
  CrmProbeAnswer answer;
  // A status recorded by the callback wins even though rc then reports the deliberate abort.
  if (state.status) {
    answer.status = state.status;
  } else if (rc == CURLE_OK) {
    long code = 0;
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &code);
    answer.status = code;
  } else {
    // The error buffer's detailed text is preferred; the generic message for rc is the fallback
    // when the buffer stayed empty.
    answer.transport_error = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  }
  return answer;
}

CrmProbeRequest default_crm_probe_request() { return CrmProbeRequest{crm_origin() + "/auth"}; }

asio::awaitable<Reply> open_crm(Call call, CrmProbeRequest request) {
  if (auto s = require_local_origin(call.caller); !s.ok()) co_return Reply::failure(s.error());
  App& app = *call.app;

  // The probe blocks for up to the time limit, so it runs on the blocking pool; the task comes back
  // to its worker for the rest. (Done with plain posts: g++ 12 may destroy a temporary argument of a
  // coroutine called from a coroutine twice.)
  auto home = co_await asio::this_coro::executor;
  // Hop to the blocking pool for the probe, then back to the original executor before touching the
  // app again.
  co_await asio::post(app.runtime().blocking_executor(), asio::use_awaitable);
  Result<CrmProbeAnswer> answer = probe_crm(request);
  co_await asio::post(home, asio::use_awaitable);
  if (!answer.ok()) co_return Reply::failure(answer.error());
  // No status means a transport failure: its detail goes to the log, and the page gets a fixed
  // text.
  if (!answer->status) {
    logger()->warn("CRM unreachable: {}", answer->transport_error);
    co_return Reply::failure("CRM is unreachable. Check your connection.");
  }
  const long status = *answer->status;
  // Any status outside 2xx, for example 302 or 503, is logged in display form and answered as
  // unavailable.
  if (status < 200 || status > 299) {
    logger()->warn("CRM answered {}", status_display(status));
    co_return Reply::failure("CRM is temporarily unavailable");
  }
  // Navigates to the parsed origin's href; when the origin does not parse, the origin text plus
  // "/" is used.
  auto target = parse_url(crm_origin());
  const std::string href = target ? target->href() : crm_origin() + "/";
  co_return Reply::from(app.shell().navigate(call.caller.label, href));
}

}  // namespace zavo_crm_lib
