// The page side of the command channel, injected into the top frame of every program window at
// document start. It carries a per-process secret that a sub-frame cannot read; the native side drops
// messages without it. Pages see `window.__ZAVO_IPC__` with `invoke(cmd, args)` (a promise of the
// JSON reply, rejected with the error text) and `listen(event, handler)`.
#pragma once

#include <string>

namespace zavo_crm_lib::shell {

// A new random secret (32 hex digits) from the operating system's random source.
std::string make_ipc_secret();

// The page-side script with `secret` built in.
std::string ipc_script(const std::string& secret);

}  // namespace zavo_crm_lib::shell
