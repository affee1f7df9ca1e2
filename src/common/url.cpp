#include "common/url.hpp"

#include <algorithm>
#include <charconv>
#include <memory>

#include <curl/curl.h>

namespace zavo_crm_lib {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](char c) { return ascii_lower(c); });
  return s;
}

// Strips leading and trailing C0 controls and spaces, and removes every tab, CR and LF.
std::string browser_trim(std::string_view text) {
  auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  std::size_t b = 0, e = text.size();
  while (b < e && is_c0_or_space(text[b])) ++b;
  while (e > b && is_c0_or_space(text[e - 1])) --e;
  std::string out;
  out.reserve(e - b);
  for (std::size_t i = b; i < e; ++i)
    if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r') out.push_back(text[i]);
  return out;
}

// The percent-encode sets browsers use for the parts of a URL.
enum class Part { Opaque, Fragment, Query, SpecialQuery, Path, Userinfo };

bool must_encode(unsigned char b, Part part) {
  if (b < 0x20 || b > 0x7E) return true;
  if (part == Part::Opaque) return false;
  if (b == ' ' || b == '"' || b == '<' || b == '>') return true;
  switch (part) {
    case Part::Fragment:
      return b == '`';
    case Part::Query:
      return b == '#';
    case Part::SpecialQuery:
      return b == '#' || b == '\'';
    case Part::Path:
      return b == '#' || b == '?' || b == '`' || b == '{' || b == '}';
    case Part::Userinfo:
      return b == '#' || b == '?' || b == '`' || b == '{' || b == '}' || b == '/' || b == ':' || b == ';' ||
             b == '=' || b == '@' || b == '[' || b == '\\' || b == ']' || b == '^' || b == '|';
    case Part::Opaque:
      break;
  }
  return false;
}

std::string encode(std::string_view s, Part part) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (must_encode(b, part)) {
      out.push_back('%');
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Characters a host may not hold once percent-decoded (besides the brackets of an IPv6 literal).
bool forbidden_host_char(unsigned char b) {
  if (b <= 0x20 || b == 0x7F) return true;
  switch (b) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool valid_host(const std::string& host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    // An IPv6 literal as curl normalised it: hex digits, ":" and "." (an embedded IPv4); no zone.
    return std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
      return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
    });
  }
  return std::none_of(host.begin(), host.end(), [](char c) { return forbidden_host_char(static_cast<unsigned char>(c)); });
}

struct CurlUrl {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h{curl_url(), &curl_url_cleanup};

  std::optional<std::string> get(CURLUPart what) const {
    char* out = nullptr;
    if (curl_url_get(h.get(), what, &out, 0) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  }
};

// Splits "rest" at the first "?" and "#" into its body, query and fragment.
struct Tail {
  std::string_view body;
  std::optional<std::string_view> query, fragment;
};

Tail split_tail(std::string_view rest) {
  Tail t;
  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    t.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  std::size_t q = rest.find('?');
  if (q != std::string_view::npos) {
    t.query = rest.substr(q + 1);
    rest = rest.substr(0, q);
  }
  t.body = rest;
  return t;
}

void set_tail(Url& u, const Tail& t, Part query_set) {
  if (t.query) {
    u.has_query = true;
    u.query = encode(*t.query, query_set);
  }
  if (t.fragment) {
    u.has_fragment = true;
    u.fragment = encode(*t.fragment, Part::Fragment);
  }
}

// curl reads a host written as IPv4 numbers ("2", "0x7f.1") before it percent-decodes it, so a host
// that only reads as an address once decoded ("%32") would keep its decoded text; browsers decode
// first. The decoded host (a plain host: valid_host passed) therefore goes through curl once more.
std::optional<std::string> host_as_decoded(const std::string& scheme, const std::string& host) {
  CurlUrl c;
  if (!c.h) return std::nullopt;
  const std::string text = scheme + "://" + host + "/";
  if (curl_url_set(c.h.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  return c.get(CURLUPART_HOST);
}

// "/c:", "/c|", "/c:/..." and the like: a letter, a colon or a bar, then the end or a slash.
bool begins_with_drive_letter(std::string_view path) {
  return path.size() >= 3 && path[0] == '/' && is_alpha(path[1]) && (path[2] == ':' || path[2] == '|') &&
         (path.size() == 3 || path[3] == '/');
}

// The authority and path of a hierarchical URL ("//authority/path"), checked and normalised by curl.
bool parse_hierarchical(Url& u, std::string_view after_slashes) {
  std::size_t end = after_slashes.find('/');
  std::string_view authority = after_slashes.substr(0, end);
  std::string_view path = end == std::string_view::npos ? std::string_view() : after_slashes.substr(end);

  // User info ends at the last "@" of the authority: "https://crm.host@evil" is a page on "evil".
  std::string_view hostport = authority;
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    hostport = authority.substr(at + 1);
    std::size_t colon = userinfo.find(':');
    u.user = encode(userinfo.substr(0, colon), Part::Userinfo);
    if (colon != std::string_view::npos) u.password = encode(userinfo.substr(colon + 1), Part::Userinfo);
  }
  // No host but a file's: curl would skip the slashes of an empty authority and read the path as the
  // host ("i:///@%32" as "i://2/"), where a browser keeps an empty host and that path.
  if (hostport.empty() && u.scheme != "file") return false;
  // Controls and spaces in the host would be cut off or misread by a C string parser.
  if (std::any_of(hostport.begin(), hostport.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b == 0x7F;
      }))
    return false;

  std::string text = u.scheme + "://" + std::string(hostport) + encode(path, Part::Path);
  CurlUrl c;
  if (!c.h) return false;
  if (curl_url_set(c.h.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return false;

  // Browsers refuse IPv6 zone ids ("[fe80::1%25eth0]"); curl would keep them aside.
  if (c.get(CURLUPART_ZONEID)) return false;
  auto host = c.get(CURLUPART_HOST);
  if (host) {
    // curl has percent-decoded the host and normalised IP literals; what it left must be a plain host.
    if (!valid_host(*host)) return false;
    if (hostport.find('%') != std::string_view::npos) {
      host = host_as_decoded(u.scheme, *host);
      if (!host || !valid_host(*host)) return false;
    }
    u.host = ascii_lower(*host);
  } else if (u.scheme != "file") {
    return false;
  }
  if (auto port = c.get(CURLUPART_PORT)) {
    unsigned value = 0;
    auto [p, ec] = std::from_chars(port->data(), port->data() + port->size(), value);
    if (ec != std::errc() || p != port->data() + port->size() || value > 65535) return false;
    if (default_port(u.scheme) != static_cast<std::uint16_t>(value)) u.port = static_cast<std::uint16_t>(value);
  }
  // Special URLs always have a path; others keep an empty one ("tg://resolve?domain=x").
  u.path = path.empty() && !is_special_scheme(u.scheme) ? std::string() : c.get(CURLUPART_PATH).value_or("/");
  // curl refuses a file path that begins with a drive letter ("/c:/x", "/c|"), so one that only comes
  // to begin with it once its dot segments are gone ("/a/../c:/x") would not read back: not read.
  if (u.scheme == "file" && begins_with_drive_letter(u.path)) return false;
  return true;
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

std::string Url::origin() const {
  if (!has_tuple_origin()) return "null";
  std::string o = scheme + "://" + host;
  if (port) o += ":" + std::to_string(*port);
  return o;
}

std::string Url::href() const {
  std::string s = scheme + ":";
  if (!opaque) {
    s += "//";
    if (!user.empty() || !password.empty()) {
      s += user;
      if (!password.empty()) s += ":" + password;
      s += "@";
    }
    s += host;
    if (port) s += ":" + std::to_string(*port);
  }
  s += path;
  if (has_query || !query.empty()) s += "?" + query;
  if (has_fragment || !fragment.empty()) s += "#" + fragment;
  return s;
}

std::optional<Url> parse_url(std::string_view text) {
  std::string s = browser_trim(text);

  // The scheme: a letter, then letters, digits, "+", "-" and "."; then ":".
  std::size_t colon = 0;
  while (colon < s.size() && s[colon] != ':') {
    char c = s[colon];
    bool ok = colon == 0 ? is_alpha(c) : (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.');
    if (!ok) return std::nullopt;
    ++colon;
  }
  if (colon == 0 || colon == s.size()) return std::nullopt;

  Url u;
  u.scheme = ascii_lower(s.substr(0, colon));
  std::string rest = s.substr(colon + 1);
  const bool special = is_special_scheme(u.scheme);

  if (special) {
    // Before the query and fragment a backslash is a slash, as browsers read it.
    std::size_t stop = rest.find_first_of("?#");
    std::replace(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(std::min(stop, rest.size())), '\\', '/');
    Tail t = split_tail(rest);
    std::string_view body = t.body;
    std::string_view after;
    std::string file_body;
    if (u.scheme == "file") {
      if (body.substr(0, 2) == "//") {
        after = body.substr(2);
      } else {
        file_body = "/" + std::string(body.substr(0, 1) == "/" ? body.substr(1) : body);
        after = file_body;
      }
    } else {
      // Any number of slashes may stand between "https:" and the host.
      std::size_t first = body.find_first_not_of('/');
      after = first == std::string_view::npos ? std::string_view() : body.substr(first);
    }
    if (!parse_hierarchical(u, after)) return std::nullopt;
    set_tail(u, t, Part::SpecialQuery);
    return u;
  }

  Tail t = split_tail(rest);
  if (t.body.substr(0, 2) == "//") {
    if (!parse_hierarchical(u, t.body.substr(2))) return std::nullopt;
  } else {
    u.opaque = true;
    u.path = encode(t.body, Part::Opaque);
  }
  set_tail(u, t, Part::Query);
  return u;
}

}  // namespace zavo_crm_lib
