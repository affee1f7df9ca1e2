#include "app/page_downloads.hpp"

#include "app/guards.hpp"
#include "common/url.hpp"

namespace zavo_crm_lib {

namespace {

// "blob:https://host/uuid" is made under "https://host".
std::optional<Url> asker_of(const DownloadRequest& request) {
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
  std::string name = suggested.substr(suggested.find_last_of("/\\") == std::string::npos
                                          ? 0
                                          : suggested.find_last_of("/\\") + 1);
  std::string clean;
  for (unsigned char c : name)
    if (c >= 0x20 && c != 0x7f) clean.push_back(static_cast<char>(c));
  if (clean.empty() || clean == "." || clean == "..") return "download";
  return clean;
}

std::filesystem::path free_download_path(const std::filesystem::path& folder, const std::string& name,
                                         const std::function<bool(const std::filesystem::path&)>& exists) {
  const std::filesystem::path plain(name);
  std::string stem = plain.stem().string();
  std::string ext = plain.extension().string();
  if (stem.empty()) stem = name, ext.clear();
  for (int n = 0; n < 1000; ++n) {
    auto candidate = folder / (n == 0 ? name : stem + " (" + std::to_string(n) + ")" + ext);
    if (!exists(candidate)) return candidate;
  }
  return {};
}

}  // namespace zavo_crm_lib
