// The CRM origin this build was configured with (ZAVO_CRM_ORIGIN), for tests that mean "the CRM page"
// whatever origin a restaurant builds with.
#pragma once

#include <string>

#include "build_config.hpp"
#include "common/url.hpp"

namespace zavo_test {

// The configured CRM origin as parsed: scheme, host and, when written and not the default, the port.
inline const zavo_crm_lib::Url& configured_crm() {
  static const zavo_crm_lib::Url url = zavo_crm_lib::parse_url(zavo_crm_lib::build::kCrmOrigin).value();
  return url;
}

// A page on the configured CRM origin: crm_url("/orders").
inline std::string crm_url(const std::string& path) { return configured_crm().origin() + path; }

}  // namespace zavo_test
