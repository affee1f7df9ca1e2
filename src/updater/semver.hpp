// Semantic versions (MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]) and their precedence: only a version that
// ranks above the running one is an update. Build metadata does not take part in the order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace zavo_crm_lib {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
  std::string build;                    // kept for display only
};

// Strict parse of a whole text; no leading "v", no spaces, no leading zeros in numbers.
Result<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as a ranks below, equal to or above b.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace zavo_crm_lib
