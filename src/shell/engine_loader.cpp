#include "shell/engine_loader.hpp"

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

// The jump table and the names of its functions, generated from engine_functions.txt.
extern "C" void (*zavo_engine_entries[])();
namespace zavo_crm_lib::shell {
extern const char* const kEngineFunctions[];
extern const std::size_t kEngineFunctionCount;
}  // namespace zavo_crm_lib::shell

// Every entry of the jump table points here until the engine is loaded.
extern "C" [[noreturn]] void zavo_engine_not_loaded() {
  std::fputs("ZAVO CRM: the web engine was called before it was loaded\n", stderr);
  std::abort();
}

namespace zavo_crm_lib::shell {

Status load_engine(const char* library) {
  void* engine = dlopen(library, RTLD_NOW | RTLD_GLOBAL);
  if (!engine) {
    const char* why = dlerror();
    return err(std::string("the web engine could not be loaded: ") + (why ? why : library));
  }
  for (std::size_t i = 0; i < kEngineFunctionCount; ++i) {
    void* function = dlsym(engine, kEngineFunctions[i]);
    if (!function) return err(std::string("the web engine has no function ") + kEngineFunctions[i]);
    zavo_engine_entries[i] = reinterpret_cast<void (*)()>(function);
  }
  return {};
}

}  // namespace zavo_crm_lib::shell
