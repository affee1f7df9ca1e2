// The local pages as the program carries them: the page build compressed at build time into a table
// of brotli streams keyed by URL path, decompressed when served. No page file is read from disk.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zavo_crm_lib {

struct EmbeddedAsset {
  const char* path;            // absolute URL path, e.g. "/index.html"
  const unsigned char* data;   // one brotli stream
  std::size_t size;            // stored bytes
  std::size_t raw_size;        // served bytes
};

namespace generated {
extern const EmbeddedAsset kAssets[];
extern const std::size_t kAssetCount;
}  // namespace generated

struct ServedAsset {
  std::string body;
  std::string content_type;
  std::optional<std::string> csp;  // the policy header, for HTML pages
};

// The program's own table (from the page build; defined in the generated table).
std::span<const EmbeddedAsset> embedded_assets();

// Content type by the file's extension.
std::string content_type_for(std::string_view path);

// Answers a request path (the query and fragment take no part) from `table`; none when the table does
// not hold the path or the stream is damaged. HTML answers carry `csp`.
std::optional<ServedAsset> serve_asset(std::span<const EmbeddedAsset> table, std::string_view request_path,
                                       const std::string& csp);

}  // namespace zavo_crm_lib
