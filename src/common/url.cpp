#include "common/url.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include <curl/curl.h>

namespace zavo_crm_lib {

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string part(CURLU* h, CURLUPart what, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(h, what, &out, flags) != CURLUE_OK || !out) return {};
  std::string s(out);
  curl_free(out);
  return s;
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::string Url::origin() const {
  if (!has_tuple_origin()) return "null";
  std::string o = scheme + "://" + host;
  if (port) o += ":" + std::to_string(*port);
  return o;
}

std::optional<Url> parse_url(std::string_view text) {
  std::string s(text);
  if (s.empty() || s.find('\0') != std::string::npos) return std::nullopt;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_url(), &curl_url_cleanup);
  if (!h) return std::nullopt;
  if (curl_url_set(h.get(), CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  Url u;
  u.scheme = lower(part(h.get(), CURLUPART_SCHEME));
  u.user = part(h.get(), CURLUPART_USER);
  u.password = part(h.get(), CURLUPART_PASSWORD);
  u.host = lower(part(h.get(), CURLUPART_HOST));
  std::string port = part(h.get(), CURLUPART_PORT);
  if (!port.empty()) {
    unsigned long p = std::stoul(port);
    if (p > 65535) return std::nullopt;
    if (default_port(u.scheme) != static_cast<std::uint16_t>(p)) u.port = static_cast<std::uint16_t>(p);
  }
  u.path = part(h.get(), CURLUPART_PATH);
  u.query = part(h.get(), CURLUPART_QUERY);
  u.fragment = part(h.get(), CURLUPART_FRAGMENT);
  return u;
}

}  // namespace zavo_crm_lib
