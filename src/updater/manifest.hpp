// The release manifest ("latest.json"): the offered version, its notes and publication date, and per
// platform the package URL and the base64 of the package's minisign signature file.
#pragma once

#include <string>
#include <string_view>

#include "common/json_read.hpp"
#include "common/result.hpp"
#include "updater/update_record.hpp"

namespace zavo_crm_lib {

// The platform key of this build in the manifest's "platforms" object, e.g. "linux-x86_64".
std::string update_platform_key();

struct UpdateManifest {
  std::string version;   // a semantic version
  std::string notes;     // empty when missing or null
  std::string pub_date;  // empty when missing or null
  Json platforms;        // an object: platform key -> {url, signature}
};

// Parses the manifest text. Texts start "Invalid update manifest: ".
Result<UpdateManifest> parse_update_manifest(std::string_view text);

// The update record for `platform`; its signature is the decoded signature file text.
Result<UpdateRecord> select_update_package(const UpdateManifest& manifest, std::string_view platform);

}  // namespace zavo_crm_lib
