#include "shell/frame_fit.hpp"

#include <algorithm>

#include "app/settings_window.hpp"

namespace zavo_crm_lib::shell {

namespace {

// A window is moved at most this many times: a window manager that keeps the frame outside (a
// screen smaller than the window's minimum) does not get a loop of moves.
constexpr int kMostFits = 4;
constexpr const char* kFitsKey = "zavo-frame-fits";

gboolean fit(GtkWidget* widget) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  const int done = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), kFitsKey));
  if (!gdk || done >= kMostFits || !gtk_widget_get_mapped(widget)) return FALSE;
  GdkRectangle frame{};
  gdk_window_get_frame_extents(gdk, &frame);
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (!monitor) return FALSE;
  GdkRectangle work{};
  gdk_monitor_get_workarea(monitor, &work);
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
  const int min_w = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "zavo-min-width"));
  const int min_h = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "zavo-min-height"));
  auto fit = frame_in_work_area(Rect{frame.x, frame.y, frame.width, frame.height},
                                LogicalSize{static_cast<double>(width), static_cast<double>(height)},
                                Rect{work.x, work.y, work.width, work.height},
                                LogicalSize{static_cast<double>(std::max(min_w, 1)), static_cast<double>(std::max(min_h, 1))});
  // Before the window manager has framed the window its frame is its inner area: nothing to fit yet.
  if (!fit || (frame.width == width && frame.height == height)) return FALSE;
  g_object_set_data(G_OBJECT(widget), kFitsKey, GINT_TO_POINTER(done + 1));
  gtk_window_resize(GTK_WINDOW(widget), fit->width, fit->height);
  gtk_window_move(GTK_WINDOW(widget), fit->x, fit->y);
  return FALSE;
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer) { return fit(widget); }

// The window manager tells the frame's size in _NET_FRAME_EXTENTS once it has framed the window,
// which may come after the last configure event.
gboolean on_property(GtkWidget* widget, GdkEventProperty* event, gpointer) {
  if (event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")) return fit(widget);
  return FALSE;
}

}  // namespace

void keep_frame_in_work_area(GtkWindow* window, int min_width, int min_height) {
  g_object_set_data(G_OBJECT(window), "zavo-min-width", GINT_TO_POINTER(min_width));
  g_object_set_data(G_OBJECT(window), "zavo-min-height", GINT_TO_POINTER(min_height));
  gtk_widget_add_events(GTK_WIDGET(window), GDK_PROPERTY_CHANGE_MASK);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), nullptr);
  g_signal_connect(window, "property-notify-event", G_CALLBACK(on_property), nullptr);
}

}  // namespace zavo_crm_lib::shell
