// What the fuzz targets share: a scratch folder for the readers that read files (in memory under
// /dev/shm when there is one), silent loggers, and the check that ends the run when an invariant of
// a reader breaks (a finding, as a crash is).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/json_read.hpp"
#include "common/logging.hpp"

namespace zavo_fuzz {

// Ends the run with the broken invariant's text.
#define FUZZ_CHECK(condition)                                                              \
  do {                                                                                     \
    if (!(condition)) {                                                                    \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (0)

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input read as the shell reads a page's message (the JSON text, nesting at most 256 deep), with
// the loggers silenced.
inline zavo_crm_lib::Result<zavo_crm_lib::Json> page_json(const std::uint8_t* data, std::size_t size) {
  static const bool silenced = (zavo_crm_lib::set_log_sinks({}), true);
  (void)silenced;
  return zavo_crm_lib::parse_json(as_text(data, size), 256);
}

// A folder of this process, emptied before each input and removed at exit.
class ScratchDir {
 public:
  ScratchDir() {
    zavo_crm_lib::set_log_sinks({});
    const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    path_ = base / ("zavo-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  // Empties the folder and writes one file.
  std::filesystem::path fresh_file(const std::string& name, std::string_view bytes) {
    clear();
    return write(name, bytes);
  }
  std::filesystem::path write(const std::string& name, std::string_view bytes) {
    const auto p = path_ / name;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
  void clear() {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(path_, ec)) std::filesystem::remove_all(e.path(), ec);
  }

 private:
  std::filesystem::path path_;
};

// One per target, made on first use (after main has started, as libFuzzer wants).
inline ScratchDir& scratch() {
  static ScratchDir dir;
  return dir;
}

inline void silence_logs() {
  static const bool done = (zavo_crm_lib::set_log_sinks({}), true);
  (void)done;
}

}  // namespace zavo_fuzz
