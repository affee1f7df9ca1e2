// What the jump table's entries point to before the engine is loaded (engine_loader.cpp in the program).
extern "C" [[noreturn]] void zavo_engine_not_loaded() {
  for (;;) {
  }
}
