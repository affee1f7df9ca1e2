// The web process module of the command channel travels inside the program, so that an update,
// which replaces the one executable, always brings the module that speaks its protocol.
#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace zavo_crm_lib::shell {

// Puts the module into a folder of its own below `base` named by a hash of its bytes (written once
// per build of the program; a file already there with other bytes is replaced) and answers that
// folder, which WebKit is then told to load web process modules from. Folders of earlier builds
// are removed.
Result<std::filesystem::path> install_page_channel_module(const std::filesystem::path& base);

}  // namespace zavo_crm_lib::shell
