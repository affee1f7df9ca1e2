/*
 * Decides whether a page may start a download and where its file goes. may_download checks the
 * window, its document and the asker's origin. download_file_name cleans the suggested name, and
 * reserve_download_path tries numbered_download_name candidates until the reserve function makes
 * one. DownloadsInFlight wraps that walk so that names held by unfinished downloads count as
 * taken, and each name it answers stays held until release.
 */
#include "app/page_downloads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/guards.hpp"
#include "common/url.hpp"

namespace zavo_crm_lib {

namespace {

// "blob:https://host/uuid" is made under "https://host".
std::optional<Url> asker_of(const DownloadRequest& request) {
  // A blob: URL carries its maker in its own text, so the part after the five-byte prefix is
  // parsed; any other download is judged by its Referer.
  if (request.uri.rfind("blob:", 0) == 0) return parse_url(request.uri.substr(5));
  return parse_url(request.referrer);
}

}  // namespace

bool may_download(const DownloadRequest& request) {
  if (request.window_label != "main" || !is_crm_origin_text(request.document_uri)) return false;
  auto asker = asker_of(request);
  return asker && is_crm_origin(*asker);
}

std::string download_file_name(const std::string& suggested) {
  // Keeps what follows the last slash or backslash, so "a/b\c.pdf" gives "c.pdf"; bytes from 0x80
  // up pass the filter, so UTF-8 names survive.
  std::string name = suggested.substr(suggested.find_last_of("/\\") == std::string::npos
                                          ? 0
                                          : suggested.find_last_of("/\\") + 1);
  std::string clean;
  for (unsigned char c : name)
    if (c >= 0x20 && c != 0x7f) clean.push_back(static_cast<char>(c));
  if (clean.empty() || clean == "." || clean == "..") return "download";
  return clean;
}

namespace {

// The longest start of `text` within `bytes` that does not cut a UTF-8 character.
std::string cut_on_character(const std::string& text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string numbered_download_name(const std::string& name, int n, std::size_t max_bytes) {
  const std::filesystem::path plain(name);
  std::string stem = plain.stem().string();
  std::string ext = plain.extension().string();
  if (stem.empty() || ext.size() > max_bytes / 4) stem = name, ext.clear();
  const std::string number = n == 0 ? std::string() : " (" + std::to_string(n) + ")";
  const std::size_t fixed = number.size() + ext.size();
  if (n == 0 && name.size() <= max_bytes) return name;
  // With "report.pdf", n = 2 and room to spare, this gives "report (2).pdf"; when the number and
  // the extension fill all the room, the stem is dropped entirely.
  return cut_on_character(stem, max_bytes > fixed ? max_bytes - fixed : 0) + number + ext;
}

Reservation reserve_file(const std::filesystem::path& path, std::string* error) {
  // O_CREAT with O_EXCL fails with EEXIST when anything is at the path, a link included, so
  // nothing already there is opened; the new empty file is closed at once and stays as the
  // placeholder.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    return Reservation::Made;
  }
  if (errno == EEXIST) return Reservation::Taken;
  if (error) *error = std::strerror(errno);
  return Reservation::Failed;
}

Result<std::filesystem::path> reserve_download_path(
    const std::filesystem::path& folder, const std::string& name, std::size_t max_bytes,
    const std::function<Reservation(const std::filesystem::path&, std::string*)>& reserve) {
  for (int n = 0; n < 1000; ++n) {
    auto candidate = folder / numbered_download_name(name, n, max_bytes);
    std::string error;
    switch (reserve(candidate, &error)) {
      case Reservation::Made:
        return candidate;
      case Reservation::Taken:
        continue;
      case Reservation::Failed:
        return err(error);
    }
  }
  return err("no free file name");
}

Result<std::filesystem::path> DownloadsInFlight::reserve(
    const std::filesystem::path& folder, const std::string& name, std::size_t max_bytes,
    const std::function<Reservation(const std::filesystem::path&, std::string*)>& reserve) {
  auto chosen = reserve_download_path(folder, name, max_bytes,
                                      [this, &reserve](const std::filesystem::path& path, std::string* error) {
                                        // A path still held by a running download counts as taken
                                        // even when its placeholder is gone from the folder.
                                        if (held_.count(path)) return Reservation::Taken;
                                        return reserve(path, error);
                                      });
  if (chosen.ok()) held_.insert(chosen.value());
  return chosen;
}

}  // namespace zavo_crm_lib
