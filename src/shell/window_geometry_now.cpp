#include "shell/window_geometry_now.hpp"

#include <array>

namespace zavo_crm_lib::shell {

namespace {

// Whether the window manager's _NET_WM_STATE of the window holds a state that is not its normal one.
// A window manager that keeps no such property leaves every window in its normal state.
bool out_of_normal_state(GdkWindow* gdk) {
  GdkAtom type{};
  gint format = 0, length = 0;
  guchar* data = nullptr;
  if (!gdk_property_get(gdk, gdk_atom_intern_static_string("_NET_WM_STATE"), gdk_atom_intern_static_string("ATOM"), 0,
                        1024, FALSE, &type, &format, &length, &data))
    return false;
  static const std::array<const char*, 4> kNotNormal{"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ",
                                                     "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN"};
  bool found = false;
  // GDK hands a list of atoms over as GdkAtom values.
  const auto* atoms = reinterpret_cast<const GdkAtom*>(data);
  const auto count = static_cast<std::size_t>(length) / sizeof(GdkAtom);
  for (std::size_t i = 0; i < count && !found; ++i)
    for (const char* name : kNotNormal)
      if (atoms[i] == gdk_atom_intern_static_string(name)) found = true;
  g_free(data);
  return found;
}

}  // namespace

std::optional<WindowGeometry> normal_geometry_now(GtkWindow* window) {
  GtkWidget* widget = GTK_WIDGET(window);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk || !gtk_widget_get_mapped(widget) || out_of_normal_state(gdk)) return std::nullopt;
  // The window's size as GTK last heard of it, and the GDK window's as the server has it now: the
  // difference is what the server changed since, added to GTK's size (which leaves out any shadow
  // that GTK draws itself around the window).
  WindowGeometry g;
  gtk_window_get_size(window, &g.width, &g.height);
  int server_width = 0, server_height = 0;
  gdk_window_get_geometry(gdk, nullptr, nullptr, &server_width, &server_height);
  g.width += server_width - gdk_window_get_width(gdk);
  g.height += server_height - gdk_window_get_height(gdk);
  gtk_window_get_position(window, &g.x, &g.y);  // where GTK last had the frame, as before
  if (g.width <= 0 || g.height <= 0) return std::nullopt;
  return g;
}

}  // namespace zavo_crm_lib::shell
