/*
 * Compares the origins of parsed URLs. A URL that does not parse, or that has no tuple origin,
 * makes every comparison false.
 */
#include "app/caller_origin.hpp"

#include "common/url.hpp"

namespace zavo_crm_lib {

bool claimed_origin_matches(const std::string& claimed_url, const std::string& committed_url) {
  auto claimed = parse_url(claimed_url);
  auto committed = parse_url(committed_url);
  if (!claimed || !committed || !claimed->has_tuple_origin() || !committed->has_tuple_origin()) return false;
  return claimed->origin() == committed->origin();
}

bool opaque_frame_speaks_as_page(const std::string& frame_url, const std::string& committed_url) {
  // Empty and about: URLs pass without being parsed, because such documents take their Referer
  // from a parent.
  if (frame_url.empty() || frame_url.rfind("about:", 0) == 0) return true;
  return claimed_origin_matches(frame_url, committed_url);
}

}  // namespace zavo_crm_lib
