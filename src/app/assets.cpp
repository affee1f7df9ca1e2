/*
 * Serves the embedded local pages. serve_asset drops the query and fragment and maps an empty path
 * or "/" to /index.html. It then finds the table entry with exactly that path, brotli-decodes it
 * into a buffer of its recorded size, and labels it through content_type_for.
 */
#include "app/assets.hpp"

#include <brotli/decode.h>

namespace zavo_crm_lib {

std::string content_type_for(std::string_view path) {
  auto ends = [&](std::string_view ext) {
    // The suffix match is case-sensitive on the raw path, so "page.HTML" falls through to
    // application/octet-stream.
    return path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext;
  };
  if (ends(".html")) return "text/html; charset=utf-8";
  if (ends(".js") || ends(".mjs")) return "text/javascript; charset=utf-8";
  if (ends(".css")) return "text/css; charset=utf-8";
  if (ends(".svg")) return "image/svg+xml";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".txt")) return "text/plain; charset=utf-8";
  if (ends(".json")) return "application/json";
  if (ends(".png")) return "image/png";
  if (ends(".ico")) return "image/x-icon";
  return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(std::span<const EmbeddedAsset> table, std::string_view request_path,
                                       const std::string& csp) {
  auto cut = request_path.find_first_of("?#");
  std::string_view path = request_path.substr(0, cut);
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& a : table) {
    if (a.path != path) continue;
    ServedAsset out;
    out.body.resize(a.raw_size);
    std::size_t decoded = a.raw_size;
    if (BrotliDecoderDecompress(a.size, a.data, &decoded, reinterpret_cast<std::uint8_t*>(out.body.data())) !=
            BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != a.raw_size)
      return std::nullopt;
    out.content_type = content_type_for(path);
    if (path.size() >= 5 && path.substr(path.size() - 5) == ".html") out.csp = csp;
    return out;
  }
  return std::nullopt;
}

}  // namespace zavo_crm_lib
