#include "shell/frame_fit.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "app/frame_fit.hpp"

namespace zavo_crm_lib::shell {

namespace {

// A window manager that keeps the frame outside whatever is asked gets no endless loop of moves.
constexpr int kMostCorrections = 4;

struct FrameFit {
  int min_width = 0, min_height = 0;
  int corrections = 0;
  gulong on_configure = 0, on_property = 0;
};

// The window manager's _NET_FRAME_EXTENTS in logical units; none while it has not framed the window.
std::optional<FrameExtents> frame_extents(GdkWindow* gdk) {
  GdkAtom type{};
  gint format = 0, length = 0;
  guchar* data = nullptr;
  // The length asked is in bytes: four 32-bit values.
  if (!gdk_property_get(gdk, gdk_atom_intern_static_string("_NET_FRAME_EXTENTS"),
                        gdk_atom_intern_static_string("CARDINAL"), 0, 16, FALSE, &type, &format, &length, &data))
    return std::nullopt;
  std::optional<FrameExtents> out;
  // 32-bit properties come as the C type long, as Xlib hands them over.
  long values[4] = {};
  if (format == 32 && length == static_cast<gint>(sizeof values)) {
    std::memcpy(values, data, sizeof values);
    const int scale = std::max(1, gdk_window_get_scale_factor(gdk));
    out = FrameExtents{static_cast<int>(values[0]) / scale, static_cast<int>(values[1]) / scale,
                       static_cast<int>(values[2]) / scale, static_cast<int>(values[3]) / scale};
  }
  g_free(data);
  return out;
}

void stop(GtkWidget* widget, FrameFit* fit) {
  g_signal_handler_disconnect(widget, fit->on_configure);
  g_signal_handler_disconnect(widget, fit->on_property);
  g_object_set_data(G_OBJECT(widget), "zavo-frame-fit", nullptr);  // frees `fit`
}

void check(GtkWidget* widget, FrameFit* fit) {
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (!gdk || !gtk_widget_get_mapped(widget)) return;
  auto extents = frame_extents(gdk);
  if (!extents) return;  // not framed yet: its frame comes with the property
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
  if (!monitor) return;
  GdkRectangle work{};
  gdk_monitor_get_workarea(monitor, &work);
  Rect inner{};
  gdk_window_get_origin(gdk, &inner.x, &inner.y);
  inner.width = gdk_window_get_width(gdk);
  inner.height = gdk_window_get_height(gdk);
  auto to = fit_frame_in_work_area(inner, *extents, Rect{work.x, work.y, work.width, work.height}, fit->min_width,
                                   fit->min_height);
  if (!to || fit->corrections >= kMostCorrections) return stop(widget, fit);
  ++fit->corrections;
  gtk_window_resize(GTK_WINDOW(widget), to->width, to->height);
  // The window's gravity is north-west: the position asked is the frame's top-left corner.
  gtk_window_move(GTK_WINDOW(widget), to->x - extents->left, to->y - extents->top);
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  check(widget, static_cast<FrameFit*>(data));
  return FALSE;
}

// The window manager may tell the frame after the configure events of the window's showing.
gboolean on_property(GtkWidget* widget, GdkEventProperty* event, gpointer data) {
  if (event->atom == gdk_atom_intern_static_string("_NET_FRAME_EXTENTS")) check(widget, static_cast<FrameFit*>(data));
  return FALSE;
}

}  // namespace

void keep_frame_in_work_area(GtkWindow* window, int min_width, int min_height) {
  auto* fit = new FrameFit{min_width, min_height};
  g_object_set_data_full(G_OBJECT(window), "zavo-frame-fit", fit, +[](gpointer p) { delete static_cast<FrameFit*>(p); });
  gtk_widget_add_events(GTK_WIDGET(window), GDK_PROPERTY_CHANGE_MASK | GDK_STRUCTURE_MASK);
  fit->on_configure = g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), fit);
  fit->on_property = g_signal_connect(window, "property-notify-event", G_CALLBACK(on_property), fit);
}

}  // namespace zavo_crm_lib::shell
