#pragma once

#include "common/result.hpp"

namespace zavo_crm_lib::shell {

// The web engine's library, by the name the system's loader knows it.
inline constexpr const char* kEngineLibrary = "libwebkit2gtk-4.1.so.0";

// The program does not link the web engine. Loading and binding it takes about a tenth of a second;
// linked, that came before the program's first line of code and held the start record back by as
// much, and a second start paid it only to hand over to the first. So the program loads the engine
// itself when it makes its first window.
//
// Loads the engine and binds the program's calls to it; every engine function can be called once this
// has succeeded. The error says what is missing (no engine, or an engine without one of the program's
// functions). Calling an engine function before then ends the process with a message on the standard
// error: it cannot reach a function that is not there.
Status load_engine(const char* library = kEngineLibrary);

}  // namespace zavo_crm_lib::shell
