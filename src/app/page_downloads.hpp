// Which downloads a page may start, and where they go: only the CRM page in the window "main" may
// download, and only what it asked for itself (a link or navigation of a CRM document, or a blob it
// made); the file goes to the download folder under a name that is not taken yet. The name is
// reserved when it is chosen (the file is made then, empty), so downloads that run together never
// share a name, and it is shortened to what the file system takes.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "common/result.hpp"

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

// The engine writes a download to "<destination>.wkdownload" until it is complete: a name leaves
// room for that suffix.
inline constexpr std::size_t kEngineTemporarySuffixBytes = 11;

// "<name>" for n = 0, else "<stem> (<n>)<ext>", in at most `max_bytes` bytes: the stem is cut on a
// UTF-8 character boundary and the extension kept (an extension longer than a quarter of the room
// is not one, and the whole name is cut instead).
std::string numbered_download_name(const std::string& name, int n, std::size_t max_bytes);

enum class Reservation { Made, Taken, Failed };
// Makes `path` as a new empty file, never over anything that is there and never through a link;
// `error` gets the system's text when it fails otherwise than by the name being taken.
Reservation reserve_file(const std::filesystem::path& path, std::string* error);

// Reserves the first of the numbered names in `folder` that `reserve` can make (names up to
// "(999)"), and answers its path; the system's error when one cannot be made for another reason,
// "no free file name" when all are taken.
Result<std::filesystem::path> reserve_download_path(
    const std::filesystem::path& folder, const std::string& name, std::size_t max_bytes,
    const std::function<Reservation(const std::filesystem::path&, std::string*)>& reserve = reserve_file);

// The names held by the downloads in flight. The engine takes the empty file made for a download
// away when it starts writing (it writes beside it and renames at the end), so until the download
// ends the folder alone does not show that its name is taken: a download that starts meanwhile
// would be given the same name, and the later rename would replace the earlier file. Used on one
// thread (the main thread, where the engine's download signals come).
class DownloadsInFlight {
 public:
  // reserve_download_path, passing over the names held here; a name it answers is held until
  // release().
  Result<std::filesystem::path> reserve(
      const std::filesystem::path& folder, const std::string& name, std::size_t max_bytes,
      const std::function<Reservation(const std::filesystem::path&, std::string*)>& reserve = reserve_file);
  // The download that held `path` ended (saved or failed).
  void release(const std::filesystem::path& path) { held_.erase(path); }

 private:
  std::set<std::filesystem::path> held_;
};

}  // namespace zavo_crm_lib
