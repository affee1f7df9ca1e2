/*
 * Decides whether a caller may run a command by comparing its page URL with the CRM origin and the
 * local scheme. The configured origins are parsed once into normalised form, and the raw text is
 * used when they do not parse.
 */
#include "app/guards.hpp"

#include "build_config.hpp"

namespace zavo_crm_lib {

namespace {
std::string normalised_origin(const char* configured) {
  auto u = parse_url(configured);
  return u ? u->origin() : std::string(configured);
}
}  // namespace

const std::string& crm_origin() {
  static const std::string o = normalised_origin(build::kCrmOrigin);
  return o;
}

const std::string& api_origin() {
  static const std::string o = normalised_origin(build::kApiOrigin);
  return o;
}

// has_tuple_origin rules out opaque origins, so only a scheme, host and port origin can equal the
// CRM's.
bool is_crm_origin(const Url& url) { return url.has_tuple_origin() && url.origin() == crm_origin(); }

bool is_crm_origin_text(const std::string& url) {
  auto u = parse_url(url);
  return u && is_crm_origin(*u);
}

bool is_local_page(const std::string& url) {
  // The local scheme has no other form: the guards compare the scheme exactly.
  auto u = parse_url(url);
  return u && u->scheme == kLocalScheme;
}

// An unreadable caller URL is refused with its own error rather than "Forbidden".
Status require_local_origin(const Caller& caller) {
  if (!caller.url.ok()) return err(caller.url.error());
  if (is_local_page(caller.url.value())) return {};
  return err("Forbidden");
}

// A CRM page in any window other than "main" falls through to the local check and is refused.
Status require_crm_or_local_origin(const Caller& caller) {
  if (caller.label == "main") {
    if (!caller.url.ok()) return err(caller.url.error());
    if (is_crm_origin_text(caller.url.value())) return {};
  }
  return require_local_origin(caller);
}

}  // namespace zavo_crm_lib
