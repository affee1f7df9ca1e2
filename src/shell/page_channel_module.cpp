#include "shell/page_channel_module.hpp"

#include <string_view>
#include <system_error>

#include <sodium.h>

#include "records/atomic_write.hpp"
#include "records/file_io.hpp"

// The module's bytes, taken in by the assembler from the file the build made.
asm(".section .rodata\n"
    ".balign 16\n"
    ".global zavo_page_channel_module_start\n"
    "zavo_page_channel_module_start:\n"
    ".incbin \"" ZAVO_PAGE_CHANNEL_MODULE "\"\n"
    ".global zavo_page_channel_module_end\n"
    "zavo_page_channel_module_end:\n"
    ".previous\n");
extern "C" const char zavo_page_channel_module_start[];
extern "C" const char zavo_page_channel_module_end[];

namespace zavo_crm_lib::shell {

namespace {

constexpr const char* kModuleName = "libzavo-page-channel.so";

std::string_view module_bytes() {
  return {zavo_page_channel_module_start,
          static_cast<std::size_t>(zavo_page_channel_module_end - zavo_page_channel_module_start)};
}

std::string hash_hex(std::string_view bytes) {
  unsigned char hash[16];
  crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr,
                     0);
  char hex[sizeof hash * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  return hex;
}

}  // namespace

namespace {

// Puts the module into `base`/<hash>/ and leaves nothing else in that folder or beside it.
Result<std::filesystem::path> install_in(const std::filesystem::path& base, std::string_view bytes,
                                         const std::string& name) {
  const auto folder = base / name;
  const auto file = folder / kModuleName;

  std::error_code ec;
  auto existing = read_file_bytes(file);
  if (!existing.ok() || existing.value() != bytes) {
    std::filesystem::create_directories(folder, ec);
    if (ec) return err("cannot make " + folder.string() + ": " + ec.message());
    auto written = write_file_atomically(file, bytes);
    if (!written.ok()) return err(written.error());
  }
  // The engine loads every module of the folder into every web process: only this build's module
  // may be there, so anything else in it goes, and so do earlier builds' folders beside it.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (entry.path().filename() == kModuleName) continue;
    std::error_code removed;
    std::filesystem::remove_all(entry.path(), removed);
    if (removed) return err("cannot remove " + entry.path().string() + ": " + removed.message());
  }
  if (ec) return err("cannot read " + folder.string() + ": " + ec.message());
  for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
    if (entry.path().filename() != name) std::filesystem::remove_all(entry.path(), ec);
  }
  return folder;
}

}  // namespace

Result<std::filesystem::path> install_page_channel_module(const std::vector<std::filesystem::path>& bases) {
  const std::string_view bytes = module_bytes();
  if (bytes.empty()) return err("the page channel module is missing from the program");
  const std::string name = hash_hex(bytes);
  std::string reasons;
  for (const auto& base : bases) {
    auto folder = install_in(base, bytes, name);
    if (folder.ok()) return folder;
    reasons += (reasons.empty() ? "" : "; ") + folder.error();
  }
  return err(reasons.empty() ? std::string("no folder for the page channel module") : reasons);
}

}  // namespace zavo_crm_lib::shell
