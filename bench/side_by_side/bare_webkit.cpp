// The floor the program is measured against: a bare WebKitGTK program that shows one styled local
// page in a maximised window and does nothing else. No application object, no session-bus name, no
// tray, no settings; the engine's defaults everywhere but one: its web process runs in the engine's
// sandbox, as the program's do (the engine itself leaves it out where
// WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set). It ends on SIGTERM or SIGINT, or when its window
// is closed.
//
//     bench_bare_webkit            the page never changes after its first frame
//     bench_bare_webkit --update   the page changes its heading once, right after its first frame,
//                                  as any live page does (the program's connect view changes when its
//                                  first connection attempt ends): the engine keeps more frame buffers
//                                  from then on
//
// The window is titled "Bare WebKitGTK" either way.

#include <csignal>
#include <string>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

// A dark page with a heading, a paragraph and buttons, styled the way the program's connect page is:
// enough text and shapes that its first paint shows many colours.
constexpr const char* kPage = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Bare WebKitGTK</title>
<style>
  :root { color-scheme: dark; font-family: Arial, sans-serif; font-size: 15px; color: #f4f2ed; background: #212121; }
  body { margin: 0; min-height: 100vh; display: flex; flex-direction: column; align-items: center;
         justify-content: center; gap: 16px; }
  .glow { position: fixed; inset: 20% 30%; border-radius: 50%;
          background: radial-gradient(circle, rgba(106, 150, 3, 0.25), transparent 70%); }
  .icon { width: 72px; height: 72px; border-radius: 18px; background: #282828; border: 1px solid #3a3a36; }
  h1 { font-size: 28px; font-weight: 700; margin: 0; }
  p { color: #b2afa8; max-width: 460px; text-align: center; line-height: 1.5; margin: 0; }
  .actions { display: flex; gap: 12px; }
  button { font: inherit; color: inherit; background: #35352f; border: 1px solid #3a3a36; border-radius: 18px;
           padding: 10px 22px; }
  button.primary { background: #6A9603; color: #fff; border-color: #6A9603; }
</style>
</head>
<body>
  <div class="glow"></div>
  <div class="icon"></div>
  <h1>Connecting</h1>
  <p>The page could not be reached. Check the network connection, then try again.</p>
  <div class="actions"><button class="primary">Retry</button><button>Quit</button></div>
  <div class="actions"><button>Settings</button><button>Full screen</button><button>Support</button></div>
  <p>BARE.WEBKITGTK &middot; v1</p>
</body>
</html>
)";

// Two animation frames after the load: the first frame has been drawn by then.
constexpr const char* kUpdateScript =
    "<script>addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => {"
    " document.querySelector('h1').textContent = 'Offline'; })));</script>";

gboolean on_signal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  webkit_web_context_set_sandbox_enabled(webkit_web_context_get_default(), TRUE);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare WebKitGTK");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 850);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_signal_add(SIGTERM, on_signal, nullptr);
  g_unix_signal_add(SIGINT, on_signal, nullptr);
  const bool update = argc > 1 && g_strcmp0(argv[1], "--update") == 0;
  std::string page = kPage;
  if (update) page.insert(page.find("</body>"), kUpdateScript);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page.c_str(), "file:///");
  gtk_window_maximize(GTK_WINDOW(window));
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
