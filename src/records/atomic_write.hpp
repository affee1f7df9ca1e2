// The temporary-file write of the settings, the print journal and the attempts list. The bytes go to
// a temporary file beside the target (the target's name with its extension replaced by "tmp":
// settings.json -> settings.tmp), which is flushed to disk and then renamed over the target, and the
// folder is synced. A reader therefore sees the old file or the new one, never a torn mix, even when
// the program dies or the disk fills during the write. On failure the target is left as it was and
// the temporary file stays (the next write overwrites it). A target that is a symbolic link stays one:
// the file it leads to is replaced, and the new file keeps the replaced one's mode and owner.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.hpp"

namespace zavo_crm_lib {

// settings.json -> settings.tmp; a name without an extension gets ".tmp" appended.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Stores the bytes at the target through its temporary file. The caller creates the folder first.
// A target that this process may not write (a read-only file) is refused and left unchanged, as a
// write in place would be. Writes of the same target from several threads take turns. Once the new
// file is in place the write has succeeded: a failed sync of the folder is only logged.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace zavo_crm_lib
