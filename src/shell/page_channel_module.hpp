// The web process module of the command channel travels inside the program, so that an update,
// which replaces the one executable, always brings the module that speaks its protocol.
#pragma once

#include <filesystem>
#include <vector>

#include "common/result.hpp"

namespace zavo_crm_lib::shell {

// Puts the module into a folder of its own below the first of `bases` where that works, named by a
// hash of its bytes (written once per build of the program; a file already there with other bytes is
// replaced), and answers that folder, which WebKit is then told to load web process modules from.
// Nothing else stays in the folder, and folders of earlier builds beside it are removed. The error
// names every base's reason when none works.
Result<std::filesystem::path> install_page_channel_module(const std::vector<std::filesystem::path>& bases);

}  // namespace zavo_crm_lib::shell
