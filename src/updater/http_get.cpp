/*
 * Performs one blocking GET with libcurl and collects the body in memory. A write callback
 * enforces the 2xx status range and the byte limit on the way in. http_get sets up one easy handle
 * and points libcurl's write data at a Transfer on its own stack. After the perform it turns the
 * outcome into an error text, checking in this order: a reason recorded by the callback, then
 * libcurl's own codes, then the final status.
 */
#include "updater/http_get.hpp"

#include <exception>
#include <mutex>

#include <curl/curl.h>

namespace zavo_crm_lib {

namespace {

// call_once runs the global initialisation a single time, even when several threads make their
// first request at once.
void ensure_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Shared by http_get and on_write for one transfer: the handle the callback queries for status and
// length, the options with the limit and the chunk callback, the growing body, and the reason the
// callback stopped.
struct Transfer {
  CURL* curl = nullptr;
  const HttpGetOptions* options = nullptr;
  std::vector<std::uint8_t> body;
  std::optional<std::string> failure;  // set by the write callback when it stops the transfer
};

std::string limit_text(std::uint64_t max) { return "the limit of " + std::to_string(max) + " bytes"; }

// libcurl calls this with each received piece. Returning anything other than len makes libcurl
// abort the perform with a write error, so every refusal first records its reason in failure.
size_t on_write(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::uint64_t len = static_cast<std::uint64_t>(size) * count;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // A body is stored only for a 2xx answer; any other status stops the transfer at its first
  // chunk, before its bytes are kept.
  if (status < 200 || status > 299) {
    t->failure = "HTTP status " + std::to_string(status);
    return 0;
  }
  curl_off_t announced = -1;
  curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  const std::uint64_t max = t->options->max_bytes;
  // announced is -1 when the server sent no length. An announced length above the limit stops the
  // transfer at the first chunk: with max 1000 and 5000 announced, nothing is kept.
  if (announced > 0 && static_cast<std::uint64_t>(announced) > max) {
    t->failure = "the announced length of " + std::to_string(announced) + " bytes exceeds " + limit_text(max);
    return 0;
  }
  // Counts the bytes actually received, which covers a missing or wrong length: with max 1000 and
  // 900 stored, a 200-byte chunk makes 1100 and stops the transfer. With max_bytes 0, every
  // non-empty chunk is refused here.
  if (t->body.size() + len > max) {
    t->failure = "the answer exceeds " + limit_text(max);
    return 0;
  }
  // Nothing may unwind through libcurl's frames: a failure here stops the transfer instead.
  try {
    t->body.insert(t->body.end(), data, data + len);
    if (t->options->on_chunk) {
      std::optional<std::uint64_t> total;
      // An announced length of 0 reaches the callback as a total of 0, while the limit check above
      // ignores it.
      if (announced >= 0) total = static_cast<std::uint64_t>(announced);
      t->options->on_chunk(len, total);
    }
  } catch (const std::exception& e) {
    t->failure = e.what();
    return 0;
  }
  return len;
}

}  // namespace

Result<std::vector<std::uint8_t>> http_get(const std::string& url, const HttpGetOptions& options) {
  ensure_curl();
  CURL* curl = curl_easy_init();
  if (!curl) return err("the HTTP client could not be started");
  Transfer t{curl, &options, {}, std::nullopt};
  // libcurl writes a readable failure message here; it must stay alive until the perform ends.
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  // Keeps libcurl from using signals for its timeouts, because the call runs on a worker thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Limits both the first request and every redirect target to http and https.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options.max_redirects);
  // Makes libcurl end a 4xx/5xx answer with CURLE_HTTP_RETURNED_ERROR, which is mapped to a status
  // text below.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  // Lets libcurl refuse an announced length above max_bytes before any body arrives
  // (CURLE_FILESIZE_EXCEEDED). A value of 0 sets no libcurl limit.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_bytes));
  // A stalled server must not hold the updater forever: give up after a minute without progress.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  // Together with the next line, a transfer that moves under 1 byte per second for 60 seconds is
  // aborted.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  // max_time is whole seconds; 0 leaves the overall time unbounded.
  if (options.max_time.count() > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(options.max_time.count()));
  if (!options.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  // The status is read before cleanup, because the handle cannot be used afterwards.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);

  // The callback's own reason comes first, since libcurl reports its refusal only as a generic
  // write error.
  if (t.failure) return err(*t.failure);
  if (rc == CURLE_HTTP_RETURNED_ERROR) return err("HTTP status " + std::to_string(status));
  if (rc == CURLE_FILESIZE_EXCEEDED) return err("the announced length exceeds " + limit_text(options.max_bytes));
  if (rc != CURLE_OK) return err(errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc)));
  // A perform can succeed and still end on a non-2xx answer that had no body, so on_write never
  // saw it.
  if (status < 200 || status > 299) return err("HTTP status " + std::to_string(status));
  return std::move(t.body);
}

}  // namespace zavo_crm_lib
