/*
 * Reads and writes the JSON file holding the main window's geometry as {"main": {x, y, width,
 * height}}. Loading accepts the file only when all four values are in range, and saving creates
 * the folder before writing.
 */
#include "app/window_state_file.hpp"

#include "common/json_read.hpp"
#include "records/atomic_write.hpp"
#include "records/file_io.hpp"

namespace zavo_crm_lib {

bool main_window_state_filter(const std::string& label) { return label == "main"; }

std::optional<WindowGeometry> load_window_state(const std::filesystem::path& file) {
  auto bytes = read_file_bytes(file);
  if (!bytes.ok()) return std::nullopt;
  auto json = parse_json(bytes.value(), 16);
  if (!json.ok() || !json->is_object()) return std::nullopt;
  auto main = json->find("main");
  if (main == json->end() || !main->is_object()) return std::nullopt;
  auto number = [&](const char* key) -> std::optional<int> {
    auto it = main->find(key);
    if (it == main->end() || !it->is_number_integer()) return std::nullopt;
    auto v = it->get<std::int64_t>();
    // Values outside ±100000 are rejected, so the cast to int below cannot lose anything.
    if (v < -100000 || v > 100000) return std::nullopt;
    return static_cast<int>(v);
  };
  auto x = number("x"), y = number("y"), w = number("width"), h = number("height");
  // Position may be negative on multi-monitor layouts, but width and height must be positive.
  if (!x || !y || !w || !h || *w <= 0 || *h <= 0) return std::nullopt;
  return WindowGeometry{*x, *y, *w, *h};
}

Status save_window_state(const std::filesystem::path& file, const WindowGeometry& g) {
  OrderedJson json = {{"main", {{"x", g.x}, {"y", g.y}, {"width", g.width}, {"height", g.height}}}};
  // The parent folder must exist before the atomic write can place the file.
  if (auto made = create_folders(file.parent_path()); !made.ok()) return made;
  return write_file_atomically(file, json.dump(2));
}

}  // namespace zavo_crm_lib
