// The release manifest ("latest.json") from the API origin: parsed, its version compared with the
// program's, and the package of this platform (and of every platform it names) selected, which
// decodes and parses the package's signature file.
#include "build_config.hpp"
#include "fuzz/fuzz_support.hpp"
#include "updater/manifest.hpp"
#include "updater/semver.hpp"

using namespace zavo_crm_lib;
using namespace zavo_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  silence_logs();
  auto manifest = parse_update_manifest(as_text(data, size));
  if (!manifest.ok()) {
    FUZZ_CHECK(manifest.error().rfind("Invalid update manifest: ", 0) == 0);
    return 0;
  }
  auto offered = parse_semver(manifest->version);
  auto own = parse_semver(build::kVersion);
  FUZZ_CHECK(offered.ok() && own.ok());
  const int order = compare_semver(*offered, *own);
  FUZZ_CHECK(order == -compare_semver(*own, *offered));
  FUZZ_CHECK(manifest->platforms.is_object());
  (void)select_update_package(*manifest, update_platform_key());
  for (const auto& [platform, entry] : manifest->platforms.items()) {
    auto record = select_update_package(*manifest, platform);
    if (record.ok()) FUZZ_CHECK(!record->url.empty() && record->version == manifest->version);
  }
  return 0;
}
