#include "shell/engine_loader.hpp"

#include <dlfcn.h>

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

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

namespace {

// The load's outcome. It is never destroyed: the loading thread is detached, and a process that ends
// while it still runs (a second start hands over to the first and leaves at once) must not have this
// torn down under it.
struct EngineLoad {
  std::mutex mutex;
  std::condition_variable done_changed;
  bool started = false;
  bool done = false;
  std::string library = kEngineLibrary;
  Status status;
};

EngineLoad& engine_load() {
  static auto* load = new EngineLoad;
  return *load;
}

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

}  // namespace

void start_loading_engine(const char* library) {
  auto& load = engine_load();
  {
    std::lock_guard lock(load.mutex);
    if (load.started) return;
    load.started = true;
    load.library = library;
  }
  std::string name = library;
  try {
    std::thread([name] {
      Status status = load_engine(name.c_str());
      auto& load = engine_load();
      std::lock_guard lock(load.mutex);
      load.status = std::move(status);
      load.done = true;
      load.done_changed.notify_all();
    }).detach();
  } catch (const std::exception&) {
    // No thread: the load happens when it is waited for.
    std::lock_guard lock(load.mutex);
    load.started = false;
  }
}

Status wait_for_engine() {
  auto& load = engine_load();
  std::unique_lock lock(load.mutex);
  if (!load.started) {
    load.started = true;
    load.status = load_engine(load.library.c_str());
    load.done = true;
  }
  load.done_changed.wait(lock, [&] { return load.done; });
  return load.status;
}

}  // namespace zavo_crm_lib::shell
