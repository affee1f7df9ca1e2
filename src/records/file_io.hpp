// Whole-file reads and writes for the record files, with the operating system's error texts in the
// form "<message> (os error <number>)".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace zavo_crm_lib {

// The operating system's message for an error number: "Permission denied (os error 13)".
std::string os_error_text(int error_number);

// The whole file as bytes.
Result<std::string> read_file_bytes(const std::filesystem::path& path);

// Writes the bytes directly to the file, creating or truncating it (no temporary file); with
// `flush_to_disk` the file's data is on the disk before it answers.
Status write_file_directly(const std::filesystem::path& path, std::string_view bytes, bool flush_to_disk = false);

// Creates the folder with all its missing parent folders.
Status create_folders(const std::filesystem::path& folder);

}  // namespace zavo_crm_lib
