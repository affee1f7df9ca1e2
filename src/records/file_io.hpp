// Whole-file reads and writes for the record files, with the operating system's error texts in the
// form "<message> (os error <number>)".
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zavo_crm_lib {

// The operating system's message for an error number: "Permission denied (os error 13)".
std::string os_error_text(int error_number);

// The whole file as bytes.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// What a file that replaces another takes over from it.
struct FileOwnership {
  mode_t mode = 0;  // the permission bits
  uid_t owner = 0;
  gid_t group = 0;
};

// Writes the bytes directly to the file, creating or truncating it (no temporary file); with
// `flush_to_disk` the file's data is on the disk before it answers. With `like`, the file first takes
// its permission bits and, where this process may give it away, its owner and group.
Status write_file_directly(const std::filesystem::path& path, std::string_view bytes, bool flush_to_disk = false,
                           const FileOwnership* like = nullptr);

// Creates the folder with all its missing parent folders.
Status create_folders(const std::filesystem::path& folder);

}  // namespace zavo_crm_lib
