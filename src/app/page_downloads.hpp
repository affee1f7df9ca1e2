// Which downloads a page may start, and where they go: only the CRM page in the window "main" may
// download, and only what it asked for itself (a link or navigation of a CRM document, or a blob it
// made); the file goes to the download folder under a name that is not taken yet.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace zavo_crm_lib {

struct DownloadRequest {
  std::string window_label;  // the window whose page started it
  std::string document_uri;  // that window's committed top-level URI
  std::string uri;           // what is downloaded
  std::string referrer;      // the Referer the engine set for it (the asking document), or empty
};

// The window is "main" showing the CRM origin, and the asking document is of the CRM origin: the
// Referer's origin, or for a blob: URL the origin it was made under. A download whose asker the
// engine does not name (a data: URL, a withheld Referer) is refused.
bool may_download(const DownloadRequest& request);

// A plain file name from the name the engine suggests: the last path part, without controls, and
// never empty, "." or ".." ("download" instead).
std::string download_file_name(const std::string& suggested);

// The first of "<name>", "<stem> (1)<ext>", "<stem> (2)<ext>", ... in `folder` that `exists` says is
// free; empty when the first 1000 are taken.
std::filesystem::path free_download_path(const std::filesystem::path& folder, const std::string& name,
                                         const std::function<bool(const std::filesystem::path&)>& exists);

}  // namespace zavo_crm_lib
