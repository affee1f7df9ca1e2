// The CRM reachability probe: a GET of the CRM origin's "/auth" that only looks at the answer's
// status. Only a status from 200 to 299 moves the calling window from the connect page to the CRM.
#pragma once

#include <asio.hpp>
#include <optional>
#include <string>

#include "app/command.hpp"
#include "common/result.hpp"

namespace zavo_crm_lib {

struct CrmProbeRequest {
  std::string url;          // the CRM origin followed by "/auth"
  long timeout_ms = 8000;   // for the whole request
  std::string ca_file;      // empty: the client's built-in set of trusted roots
};

// What came back: the status of the answer's head, or the transport error's text.
struct CrmProbeAnswer {
  std::optional<long> status;
  std::string transport_error;
};

// One request with a client of its own; redirects are not followed and the body is never read.
// Fails only when the client cannot be made.
Result<CrmProbeAnswer> probe_crm(const CrmProbeRequest& request);

// The request of the command open_crm: the configured CRM origin's "/auth", 8 s, built-in roots.
CrmProbeRequest default_crm_probe_request();

// open_crm: the guard, the probe (on the blocking pool), then the calling window moves to the CRM
// origin on a 2xx answer. Answers "CRM is unreachable. Check your connection." or "CRM is
// temporarily unavailable" otherwise.
asio::awaitable<Reply> open_crm(Call call, CrmProbeRequest request);

}  // namespace zavo_crm_lib
