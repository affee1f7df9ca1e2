// URL parsing for the origin tests. The origin tests are a security boundary, so URLs are normalised
// as browsers do before they are compared: scheme and host in lower case, the scheme's default port
// dropped. A URL that cannot be parsed, or has no host, has no tuple origin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zavo_crm_lib {

struct Url {
  std::string scheme;  // lower case, without ":"
  std::string user;
  std::string password;
  std::string host;    // lower case; empty for URLs without an authority
  std::optional<std::uint16_t> port;  // only when not the scheme's default
  std::string path;
  std::string query;   // without "?"
  std::string fragment;

  bool has_tuple_origin() const { return !host.empty(); }
  // scheme "://" host [":" port]; "null" when the URL has no tuple origin.
  std::string origin() const;
};

std::optional<Url> parse_url(std::string_view text);

// The default port of http(s)/ws(s)/ftp; none for other schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);

}  // namespace zavo_crm_lib
