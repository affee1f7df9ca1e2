// URL parsing for the origin tests and the link rules. The origin tests are a security boundary, so a
// URL text is normalised as browsers do before it is compared:
//   - leading and trailing C0 controls and spaces are stripped, tabs and new lines removed anywhere;
//   - the scheme and the host are lower case; the scheme's default port is dropped;
//   - for the special schemes (http, https, ws, wss, ftp, file) a backslash before the query counts as
//     a slash, and any number of slashes may follow "scheme:" ("https:\\host" is "https://host");
//   - the host is percent-decoded and refused when it then holds a character a host may not hold;
//     IPv4 and IPv6 literals are normalised; a trailing dot stays (it names a different host);
//   - user info is split off at the last "@" of the authority ("https://crm.host@evil" is on "evil");
//   - spaces, controls and non-ASCII bytes in path, query and fragment are percent-encoded.
// URLs of other schemes without "//" (about:blank, javascript:, data:, mailto:, tel:, tg:) are opaque:
// a scheme and the rest, no host and no tuple origin.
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
  bool opaque = false;        // "scheme:rest" without an authority (about:blank, mailto:...)
  bool has_query = false;     // a "?" was present, even with an empty query
  bool has_fragment = false;  // a "#" was present, even with an empty fragment

  bool has_tuple_origin() const { return !host.empty(); }
  // scheme "://" host [":" port]; "null" when the URL has no tuple origin.
  std::string origin() const;
  // The normalised text of the whole URL.
  std::string href() const;
};

// Parses an absolute URL; none for text that is not one.
std::optional<Url> parse_url(std::string_view text);

// The default port of http(s)/ws(s)/ftp; none for other schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme);

// http, https, ws, wss, ftp and file: the schemes browsers parse with their special rules.
bool is_special_scheme(std::string_view scheme);

}  // namespace zavo_crm_lib
