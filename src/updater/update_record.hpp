// An available update as the updater service found it in the release manifest.
#pragma once

#include <string>

namespace zavo_crm_lib {

struct UpdateRecord {
  std::string version;    // the newer version, e.g. "1.0.113"
  std::string notes;      // release notes, may be empty
  std::string pub_date;   // publication date text, may be empty
  std::string url;        // the package's download URL
  std::string signature;  // the package's minisign signature file text (as published)
};

}  // namespace zavo_crm_lib
