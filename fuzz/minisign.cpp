// The minisign signature file of an update package (its text after base64), and the public-key and
// base64 readers. A parsed signature never verifies against the program's test key for data it did
// not sign, and the signed-version rule answers either way.
#include <array>

#include "fuzz/fuzz_support.hpp"
#include "updater/minisign.hpp"

using namespace zavo_crm_lib;
using namespace zavo_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  silence_logs();
  const std::string_view text = as_text(data, size);
  auto sig = parse_minisign_signature(text);
  if (sig.ok()) {
    MinisignPublicKey key;  // an all-zero key: nothing verifies against it
    key.key_id = sig->key_id;
    const std::array<std::uint8_t, 4> package{'Z', 'A', 'V', 'O'};
    FUZZ_CHECK(!verify_minisign(key, *sig, package).ok());
    (void)check_signed_version(*sig, "1.0.113");
  }
  (void)parse_minisign_public_key(text);
  auto decoded = decode_base64(text);
  if (decoded.ok()) (void)parse_minisign_signature(*decoded);
  return 0;
}
