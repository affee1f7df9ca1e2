#include "shell/app_icon.hpp"

#include <gtk/gtk.h>

#include <string_view>

#include "records/atomic_write.hpp"
#include "records/file_io.hpp"

namespace zavo_crm_lib::shell {

Status install_app_icon(const std::filesystem::path& dir) {
  std::string_view bytes(reinterpret_cast<const char*>(kAppIconPng), kAppIconPngSize);
  auto file = dir / "zavo-crm.png";
  auto current = read_file_bytes(file);
  if (!current.ok() || current.value() != bytes) {
    if (auto made = create_folders(dir); !made.ok()) return made;
    if (auto written = write_file_atomically(file, bytes); !written.ok()) return written;
  }
  GError* error = nullptr;
  if (!gtk_window_set_default_icon_from_file(file.c_str(), &error)) {
    std::string text = error ? error->message : "the icon could not be read";
    if (error) g_error_free(error);
    return err(text);
  }
  // A window already on its way (the main window is made first) has taken its icon when it was
  // realised, and GTK does not hand it a default icon that comes later: it gets the icon here.
  GList* icons = gtk_window_get_default_icon_list();
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next)
    if (!gtk_window_get_icon(GTK_WINDOW(l->data))) gtk_window_set_icon_list(GTK_WINDOW(l->data), icons);
  g_list_free(windows);
  g_list_free(icons);
  return {};
}

}  // namespace zavo_crm_lib::shell
