// The window-state file of the window "main" as read at start: a geometry comes out only with a
// positive size, and what the program saves loads back to the same geometry.
#include "app/window_state_file.hpp"
#include "fuzz/fuzz_support.hpp"

using namespace zavo_crm_lib;
using namespace zavo_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = scratch().fresh_file(".window-state.json", as_text(data, size));
  const auto geometry = load_window_state(path);
  if (!geometry) return 0;
  FUZZ_CHECK(geometry->width > 0 && geometry->height > 0);
  FUZZ_CHECK(save_window_state(path, *geometry).ok());
  const auto again = load_window_state(path);
  FUZZ_CHECK(again && again->x == geometry->x && again->y == geometry->y && again->width == geometry->width &&
             again->height == geometry->height);
  return 0;
}
