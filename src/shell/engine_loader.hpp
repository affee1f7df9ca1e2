#pragma once

#include "common/result.hpp"

namespace zavo_crm_lib::shell {

// The web engine's library, by the name the system's loader knows it.
inline constexpr const char* kEngineLibrary = "libwebkit2gtk-4.1.so.0";

// The program does not link the web engine. Loading and binding it takes about a tenth of a second,
// longer than everything else before the program's first line of code; linked, it would hold back the
// start record by as much. So the program records its start first and then loads the engine itself,
// on a thread of its own.
//
// While the load runs, the process's other threads cannot start a thread or load a library (the
// system's loader holds its lock): start it once those of the start are running.
//
// Starts that load and returns at once; a second call does nothing.
void start_loading_engine(const char* library = kEngineLibrary);

// Waits for the load that start_loading_engine started; every engine function can be called once this
// has succeeded. The error says what is missing (no engine, or an engine without one of the program's
// functions). Calling an engine function before then ends the process with a message on the standard
// error: it cannot reach a function that is not there.
Status wait_for_engine();

}  // namespace zavo_crm_lib::shell
