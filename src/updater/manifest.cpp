/*
 * Reads the release manifest JSON into an UpdateManifest and picks this platform's package from
 * it. parse_update_manifest checks the top-level fields and keeps the platforms object as JSON.
 * select_update_package later validates only the chosen platform's entry, so a malformed entry for
 * another platform does not block this one. Every error text gets the same prefix through invalid.
 */
#include "updater/manifest.hpp"

#include "common/json_read.hpp"
#include "common/url.hpp"
#include "updater/minisign.hpp"
#include "updater/semver.hpp"

namespace zavo_crm_lib {

namespace {

Error invalid(const std::string& why) { return err("Invalid update manifest: " + why); }

// A member that must be a string; `optional` members may also be missing or null.
Result<std::string> member_string(const Json& obj, const char* key, bool optional) {
  auto it = obj.find(key);
  // A missing member and a null one are treated alike; an optional one becomes an empty string.
  if (it == obj.end() || it->is_null()) {
    if (optional) return std::string();
    return invalid("missing field `" + std::string(key) + "`");
  }
  // A value of another type is an error, even for an optional member.
  auto s = read_string(*it);
  if (!s.ok()) return invalid("`" + std::string(key) + "`: " + s.error());
  return s;
}

}  // namespace

// Chosen at compile time from predefined macros: a 64-bit ARM Linux build gives "linux-aarch64",
// and an unlisted architecture keeps the OS part with "-unknown".
std::string update_platform_key() {
#if defined(_WIN32)
  std::string os = "windows";
#elif defined(__APPLE__)
  std::string os = "darwin";
#else
  std::string os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  return os + "-x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return os + "-aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return os + "-i686";
#elif defined(__arm__)
  return os + "-armv7";
#else
  return os + "-unknown";
#endif
}

Result<UpdateManifest> parse_update_manifest(std::string_view text) {
  auto json = parse_json(text, 16);
  if (!json.ok()) return invalid(json.error());
  if (!json->is_object()) return invalid(invalid_type(*json, "a map"));
  UpdateManifest rec;
  auto version = member_string(*json, "version", false);
  // member_string's error already carries the prefix, so it is passed on without wrapping it
  // again.
  if (!version.ok()) return Error{version.error()};
  // The version must parse as a semantic version, but the text itself is what is stored.
  auto semver = parse_semver(*version);
  if (!semver.ok()) return invalid(semver.error());
  rec.version = *version;
  auto notes = member_string(*json, "notes", true);
  if (!notes.ok()) return Error{notes.error()};
  rec.notes = *notes;
  auto date = member_string(*json, "pub_date", true);
  if (!date.ok()) return Error{date.error()};
  rec.pub_date = *date;

  auto platforms = json->find("platforms");
  if (platforms == json->end()) return invalid("missing field `platforms`");
  if (!platforms->is_object()) return invalid("`platforms`: " + invalid_type(*platforms, "a map"));
  // Moved out whole; its entries are checked only in select_update_package.
  rec.platforms = std::move(*platforms);
  return rec;
}

Result<UpdateRecord> select_update_package(const UpdateManifest& manifest, std::string_view platform) {
  // The shared fields are copied first; url and signature are filled in once the entry passes.
  UpdateRecord rec{manifest.version, manifest.notes, manifest.pub_date, {}, {}};
  auto entry = manifest.platforms.find(std::string(platform));
  if (entry == manifest.platforms.end()) return invalid("no package for platform " + std::string(platform));
  if (!entry->is_object()) return invalid("`" + std::string(platform) + "`: " + invalid_type(*entry, "a map"));
  auto url = member_string(*entry, "url", false);
  if (!url.ok()) return Error{url.error()};
  auto parsed = parse_url(*url);
  if (!parsed || (parsed->scheme != "https" && parsed->scheme != "http") || parsed->host.empty())
    return invalid("the package URL `" + *url + "` is not an http or https URL");
  rec.url = *url;
  auto signature = member_string(*entry, "signature", false);
  if (!signature.ok()) return Error{signature.error()};
  // The manifest carries the signature file as base64. The decoded text is parsed only to reject a
  // malformed file early, and that text, not its parsed form, is stored.
  auto sig_text = decode_base64(*signature);
  if (!sig_text.ok()) return invalid("the package signature is not base64");
  if (auto sig = parse_minisign_signature(*sig_text); !sig.ok()) return invalid(sig.error());
  rec.signature = std::move(sig_text.value());
  return rec;
}

}  // namespace zavo_crm_lib
