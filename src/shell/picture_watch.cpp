#include "shell/picture_watch.hpp"

#include <memory>
#include <string>

#include "common/logging.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/gtk_shell_window.hpp"

namespace zavo_crm_lib::shell {

namespace {

PictureGrid sample_surface(cairo_surface_t* surface) {
  if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32)
    return {};
  cairo_surface_flush(surface);
  return sample_picture(cairo_image_surface_get_data(surface), cairo_image_surface_get_width(surface),
                        cairo_image_surface_get_height(surface), cairo_image_surface_get_stride(surface));
}

// A snapshot asked for one watch of one window.
struct SnapshotAsk {
  GtkShell* shell;
  std::string label;
  unsigned watch;
};

}  // namespace

PictureGrid sample_view(WebKitWebView* view) {
  GtkWidget* widget = GTK_WIDGET(view);
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  if (width < 1 || height < 1) return {};
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);  // transparent
  cairo_t* cr = cairo_create(surface);
  gtk_widget_draw(widget, cr);
  cairo_destroy(cr);
  PictureGrid grid = sample_surface(surface);
  cairo_surface_destroy(surface);
  // A frame that the engine took in for this look is drawn on the screen as well.
  gtk_widget_queue_draw(widget);
  return grid;
}

void GtkShell::stop_picture_watch(Window* w) {
  if (w->picture_timer) g_source_remove(w->picture_timer);
  w->picture_timer = 0;
  w->picture_snapshot_pending = false;
  ++w->picture_watch_count;  // a snapshot still on its way is for a watch that has ended
  if (w->picture_cancel) {
    g_cancellable_cancel(w->picture_cancel);
    g_object_unref(w->picture_cancel);
    w->picture_cancel = nullptr;
  }
}

// The timer's own end: it returns G_SOURCE_REMOVE itself.
void GtkShell::end_picture_look(Window* w) {
  w->picture_timer = 0;
  stop_picture_watch(w);
}

void GtkShell::watch_picture(Window* w) {
  if (!w->picture_after_end || w->picture_timer) return;
  w->picture_looks = 0;
  w->picture_looks_loaded = -1;
  w->picture_last = {};
  w->picture_unchanged = 0;
  w->picture_page_matches = false;
  w->picture_first_drawn = {};
  w->picture_timer = g_timeout_add_seconds(1, +[](gpointer data) -> gboolean {
    auto* w = static_cast<Window*>(data);
    // A view that is not on the screen (a hidden window, a view still waiting for its page) is judged
    // once it is.
    if (!gtk_widget_get_mapped(GTK_WIDGET(w->view))) return G_SOURCE_CONTINUE;
    const PictureLimits& limits = w->shell->picture_limits_;
    ++w->picture_looks;
    if (w->picture_looks_loaded >= 0) ++w->picture_looks_loaded;
    PictureGrid grid = sample_view(w->view);
    if (!is_plain(grid)) {
      // A second picture of more than one colour: frames of the page reach the view. The first may be
      // the ended page's last frame, which the engine can put up again while the next process starts.
      if (w->picture_first_drawn.colours.empty()) {
        w->picture_first_drawn = grid;
      } else if (!same_picture(grid, w->picture_first_drawn)) {
        w->picture_after_end = false;
        end_picture_look(w);
        return G_SOURCE_REMOVE;
      }
    }
    w->picture_unchanged = grid == w->picture_last ? w->picture_unchanged + 1 : 0;
    w->picture_last = std::move(grid);
    // A snapshot that has not come back for a few looks is from a process that does not draw.
    const bool answer_late =
        w->picture_snapshot_pending && w->picture_looks - w->picture_snapshot_asked >= kPictureStillLooks;
    bool judged = false;
    if (w->picture_looks_loaded < 0) {
      judged = w->picture_looks >= limits.after_request.count();
    } else if (w->picture_looks_loaded >= limits.after_load.count()) {
      if (w->picture_unchanged >= kPictureStillLooks) {
        judged = true;
      } else if (w->picture_looks_loaded >= 2 * limits.after_load.count()) {
        // It keeps changing: frames of the page reach the view.
        w->picture_after_end = false;
        end_picture_look(w);
        return G_SOURCE_REMOVE;
      }
    }
    if (judged) {
      // The snapshot on its way decides.
      if (w->picture_snapshot_pending && !answer_late) return G_SOURCE_CONTINUE;
      if (w->picture_page_matches && !w->picture_snapshot_pending) {
        // The view shows the page as its process renders it (plain as it may be): it is shown.
        w->picture_after_end = false;
        end_picture_look(w);
        return G_SOURCE_REMOVE;
      }
      logger()->warn("window `{}` does not show its page {} s after loading it again; its web process is ended",
                     w->label, w->picture_looks);
      end_picture_look(w);
      webkit_web_view_terminate_web_process(w->view);
      return G_SOURCE_REMOVE;
    }
    if (!w->picture_snapshot_pending) {
      w->picture_snapshot_pending = true;
      w->picture_snapshot_asked = w->picture_looks;
      if (!w->picture_cancel) w->picture_cancel = g_cancellable_new();
      webkit_web_view_get_snapshot(w->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                   w->picture_cancel, &GtkShell::on_picture_snapshot,
                                   new SnapshotAsk{w->shell, w->label, w->picture_watch_count});
    }
    return G_SOURCE_CONTINUE;
  }, w);
}

void GtkShell::on_picture_snapshot(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SnapshotAsk> ask(static_cast<SnapshotAsk*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  // Cancelled: the watch has ended, and the window may be gone with the shell.
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (cancelled) {
    if (surface) cairo_surface_destroy(surface);
    return;
  }
  Window* w = ask->shell->find(ask->label);
  if (w && w->view == WEBKIT_WEB_VIEW(source) && w->picture_watch_count == ask->watch && w->picture_timer) {
    w->picture_snapshot_pending = false;
    // The view's last look against the page as its process renders it now: a view of more than one
    // colour that matches gets the page's frames.
    PictureGrid page = surface ? sample_surface(surface) : PictureGrid{};
    w->picture_page_matches = same_picture(w->picture_last, page);
    if (w->picture_page_matches && !is_plain(w->picture_last)) {
      w->picture_after_end = false;
      stop_picture_watch(w);
    }
  }
  if (surface) cairo_surface_destroy(surface);
}

}  // namespace zavo_crm_lib::shell
