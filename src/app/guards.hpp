// Caller guards: every command but the version query first checks who calls it.
#pragma once

#include <string>

#include "app/command.hpp"
#include "common/url.hpp"

namespace zavo_crm_lib {

// The scheme and origin under which the shell serves the program's own pages.
inline constexpr const char* kLocalScheme = "zavo";
inline constexpr const char* kLocalOrigin = "zavo://localhost";

// True when the URL's origin is exactly the CRM origin (an explicit default port passes).
bool is_crm_origin(const Url& url);
bool is_crm_origin_text(const std::string& url);

// True for a page of the program's own local scheme.
bool is_local_page(const std::string& url);

// Only the program's own local pages; otherwise "Forbidden".
Status require_local_origin(const Caller& caller);
// The window "main" on the CRM origin, or else what require_local_origin says.
Status require_crm_or_local_origin(const Caller& caller);

// The configured CRM and API origins, normalised ("https://host[:port]").
const std::string& crm_origin();
const std::string& api_origin();

}  // namespace zavo_crm_lib
