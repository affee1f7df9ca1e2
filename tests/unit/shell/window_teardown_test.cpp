// Windows of the real shell (GTK + WebKitGTK, under a virtual display): a closed window leaves nothing
// of its web view behind, including the internal children the view makes for itself.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/context.hpp"
#include "shell/engine_loader.hpp"
#include "shell/gtk_shell.hpp"
#include "unit/shell/shell_display.hpp"

namespace zavo_crm_lib::shell {
namespace {

int alive_children = 0;

void on_child_finalized(gpointer, GObject*) { --alive_children; }

// Watches every internal child of the web view in the window whose title is `title`.
void watch_view_children(const char* title) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l; l = l->next) {
    auto* window = GTK_WINDOW(l->data);
    const char* t = gtk_window_get_title(window);
    if (!t || std::string(t) != title) continue;
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(window));
    if (!view || !WEBKIT_IS_WEB_VIEW(view)) continue;
    gtk_container_forall(GTK_CONTAINER(view), +[](GtkWidget* child, gpointer) {
      ++alive_children;
      g_object_weak_ref(G_OBJECT(child), on_child_finalized, nullptr);
    }, nullptr);
  }
  g_list_free(windows);
}

TEST(WindowTeardown, FiftyClosedHiddenWindowsLeaveNoChildOfTheirViewsAlive) {
  ShellDisplay display("teardown");
  ASSERT_EQ(display.start(), "");
  {
    const AppContext context = build_app_context();  // the shell keeps a reference to it
    GtkShell shell(display.application, context, {});
    int watched = 0;
    for (int n = 0; n < 50; ++n) {
      WindowSpec spec;
      spec.label = "receipt-" + std::to_string(n);
      spec.title = "teardown " + std::to_string(n);
      spec.url = "about:blank";
      spec.visible = false;
      spec.keeps_program_running = false;
      ASSERT_TRUE(shell.create_window(spec).ok());
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      const int before = alive_children;
      watch_view_children(spec.title.c_str());
      watched += alive_children - before;
      ASSERT_TRUE(shell.destroy(spec.label).ok());
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
    }
    EXPECT_GE(watched, 50) << "every view has at least one internal child";
    EXPECT_EQ(alive_children, 0) << "internal children of closed views still alive";
  }
}

}  // namespace
}  // namespace zavo_crm_lib::shell
