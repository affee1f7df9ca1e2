// HTTP status codes in their display form: the code, a blank and the reason phrase that the HTTP
// standards give it ("503 Service Unavailable"), or "<unknown status code>" for a code without one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zavo_crm_lib {

std::optional<std::string_view> reason_phrase(long code);
std::string status_display(long code);

}  // namespace zavo_crm_lib
