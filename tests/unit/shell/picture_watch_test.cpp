// The watch on a window whose web process ended, in the real shell (GTK + WebKitGTK, under a virtual
// display): a new web process that never puts a frame on the screen is ended and the page is loaded
// again, and a view that shows its page is left alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/context.hpp"
#include "shell/gtk_shell.hpp"
#include "shell/picture_watch.hpp"
#include "support/brotli_pack.hpp"
#include "unit/shell/shell_display.hpp"

namespace zavo_crm_lib::shell {
namespace {

using Clock = std::chrono::steady_clock;

// The running web processes below this test program (directly, or inside the engine's sandbox). One
// that has ended is left out although it stays in the process table until its parent collects it,
// which on a loaded machine can take seconds.
std::set<pid_t> web_processes() {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string dir = entry.path().filename();
    if (dir.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) continue;
    const pid_t pid = std::stoi(dir);
    const char state = line[close + 2];
    name[pid] = state == 'Z' || state == 'X' ? std::string() : line.substr(open + 1, close - open - 1);
    parent[pid] = std::atoi(line.c_str() + close + 4);  // after ") S "
  }
  std::set<pid_t> found;
  for (const auto& [pid, comm] : name) {
    if (comm.rfind("WebKitWebProces", 0) != 0) continue;
    for (pid_t p = parent[pid]; p > 1; p = parent.count(p) ? parent[p] : 0)
      if (p == getpid()) {
        found.insert(pid);
        break;
      }
  }
  return found;
}

bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Runs the main loop until `done` holds, looking every few milliseconds; false after `limit`.
template <typename F>
bool run_until(F done, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

WebKitWebView* view_of(const char* title) {
  WebKitWebView* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* l = windows; l && !found; l = l->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (!t || std::string(t) != title) continue;
    // The view sits in the window, or in the holder that kept it unmapped while its page started.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (child && !WEBKIT_IS_WEB_VIEW(child) && GTK_IS_CONTAINER(child)) {
      GList* inner = gtk_container_get_children(GTK_CONTAINER(child));
      child = inner ? GTK_WIDGET(inner->data) : nullptr;
      g_list_free(inner);
    }
    if (child && WEBKIT_IS_WEB_VIEW(child)) found = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(windows);
  return found;
}

// The page's text is on the screen: the view draws more than its background.
bool shows_the_page(WebKitWebView* view) { return !is_plain(sample_view(view)); }

// The test program's display, set up once for every test.
ShellDisplay& display() {
  static ShellDisplay shared("picture");
  static const std::string ready = shared.start();
  EXPECT_EQ(ready, "");
  return shared;
}

// Shorter than the program's, still long enough for a page that loads on a loaded machine (at 4 s for
// a load that does not finish, three CI runs at once saw a working process ended too).
const PictureLimits kLimits{std::chrono::seconds(10), std::chrono::seconds(15)};

// A process the test stops does not outlive it, whatever the outcome.
struct KilledAtEnd {
  pid_t pid = 0;
  ~KilledAtEnd() {
    if (pid > 0) kill(pid, SIGKILL);
  }
};

// A page of one colour until its script writes its text.
const std::string kPlainPage =
    "<!doctype html><body style=\"background:#336699;color:#fff;font-size:200px\">"
    "<script src=\"page.js\"></script></body>";

// A window of the shell whose page is loaded again after each end of its web process, as the main
// window's rule does.
struct WatchedWindow {
  // The page and its script, served from these for as long as the shell runs (the page's policy
  // takes scripts from the program's own files only).
  std::vector<unsigned char> page, script;
  std::vector<EmbeddedAsset> assets;
  AppContext context = build_app_context();  // the shell keeps a reference to it
  GtkShell shell;
  std::vector<std::string> ends;
  int loads_finished = 0;
  WebKitWebView* view = nullptr;

  WatchedWindow(const std::string& html, const std::string& js)
      : page(testing::brotli_pack(html)),
        script(testing::brotli_pack(js)),
        assets{{"/index.html", page.data(), page.size(), html.size()},
               {"/page.js", script.data(), script.size(), js.size()}},
        shell(display().application, context, assets) {
    shell.set_picture_limits(kLimits);
    WindowSpec spec;
    spec.label = "main";
    spec.title = "picture watch";
    spec.url = "index.html";
    spec.background = "#212121";
    spec.keeps_program_running = false;
    spec.on_web_process_ended = [this](const std::string& reason) {
      ends.push_back(reason);
      (void)shell.navigate("main", "index.html");
    };
    EXPECT_TRUE(shell.create_window(spec).ok());
    EXPECT_TRUE(run_until([&] { return (view = view_of("picture watch")) != nullptr; }, std::chrono::seconds(30)));
    if (view)
      g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                         if (event == WEBKIT_LOAD_FINISHED) ++static_cast<WatchedWindow*>(data)->loads_finished;
                       }),
                       this);
  }
  ~WatchedWindow() {
    if (view) g_signal_handlers_disconnect_by_data(view, this);
    (void)shell.destroy("main");
    run_until([] { return true; }, std::chrono::seconds(1));
  }
  // Kills the page's web process with SIGKILL, as a crash does, and returns it.
  pid_t kill_page() {
    const std::set<pid_t> running = web_processes();
    EXPECT_EQ(running.size(), 1u);
    if (running.size() != 1) return 0;
    EXPECT_EQ(kill(*running.begin(), SIGKILL), 0);
    return *running.begin();
  }
  // The process started after an end, once there.
  pid_t next_process(pid_t ended) {
    pid_t next = 0;
    run_until([&] {
      for (pid_t pid : web_processes())
        if (pid != ended) next = pid;
      return next != 0;
    }, std::chrono::seconds(60));
    return next;
  }
  // Runs a script in the page (which has a running process) and waits for its end.
  bool run_script(const char* script) {
    bool done = false;
    webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr,
                                        +[](GObject*, GAsyncResult*, gpointer data) { *static_cast<bool*>(data) = true; },
                                        &done);
    return run_until([&] { return done; }, std::chrono::seconds(30));
  }
};

// The process started for the page loaded after an end stops as soon as it is there: it never loads
// the page nor draws it. The watch ends it, and the page comes back from a process that draws it.
TEST(PictureWatch, ProcessThatNeverDrawsIsEnded) {
  // The page's text comes 3 s after its load has finished: until then its view is plain.
  WatchedWindow watched(kPlainPage,
                        "addEventListener('load', () => setTimeout(() => { document.body.textContent = 'page'; }, 3000));");
  auto& ends = watched.ends;
  WebKitWebView* view = watched.view;
  ASSERT_TRUE(view);
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(view)) && shows_the_page(view); },
                        std::chrono::seconds(60)))
      << "the first page never showed";

  // The page's process is killed; the process started for the page loaded again is stopped.
  const pid_t first = watched.kill_page();
  ASSERT_NE(first, 0);
  pid_t stopped = 0;
  ASSERT_TRUE(run_until([&] {
    for (pid_t pid : web_processes())
      if (pid != first && kill(pid, SIGSTOP) == 0) stopped = pid;
    return stopped != 0;
  }, std::chrono::seconds(60))) << "no web process after the end";
  const KilledAtEnd stopped_at_end{stopped};
  EXPECT_EQ(ends, std::vector<std::string>{"crashed"});

  // The watch ends the stopped process, and the page comes back from a process that draws it.
  ASSERT_TRUE(run_until([&] { return ends.size() == 2; }, std::chrono::seconds(60))) << "the stopped process was left";
  EXPECT_EQ(ends.back(), "was ended by the program");
  // The engine has let the stopped process go: let run again, it finds its connection closed and ends.
  kill(stopped, SIGCONT);
  EXPECT_TRUE(run_until([&] { return !alive(stopped); }, std::chrono::seconds(30))) << "the stopped process stays";
  kill(stopped, SIGKILL);
  ASSERT_TRUE(run_until([&] { return shows_the_page(view); }, std::chrono::seconds(60))) << "the page never came back";

  // A view that shows its page is left alone, well past the limits.
  const std::set<pid_t> drawing = web_processes();
  const auto until = Clock::now() + kLimits.after_request + std::chrono::seconds(2);
  run_until([&] { return Clock::now() > until; }, std::chrono::seconds(30));
  EXPECT_EQ(ends.size(), 2u);
  EXPECT_EQ(web_processes(), drawing) << "the stopped process was " << stopped;
}

// A page that draws nothing until its script is told to. After an end, the process that loads it
// again stops once the page has loaded and the watch has seen it a few times, before it draws: the
// watch still ends it. A page plain a moment after its load may draw later, as the connect view does
// once its fonts and answers are in; and the view may show the ended page's last frame again (its text,
// on a loaded machine) while the new process renders the page plain: neither is the page shown. A
// page that stays plain is shown as it is.
TEST(PictureWatch, ProcessThatStopsAfterLoadIsEnded) {
  WatchedWindow watched(kPlainPage, "");
  auto& ends = watched.ends;
  WebKitWebView* view = watched.view;
  ASSERT_TRUE(view);
  const char* draw = "document.body.textContent = 'page'";
  ASSERT_TRUE(run_until([&] { return watched.loads_finished > 0; }, std::chrono::seconds(60)));
  ASSERT_TRUE(watched.run_script(draw));
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(view)) && shows_the_page(view); },
                        std::chrono::seconds(60)))
      << "the first page never showed";

  int loads = watched.loads_finished;
  const pid_t first = watched.kill_page();
  const pid_t second = watched.next_process(first);
  ASSERT_NE(second, 0) << "no web process after the end";
  ASSERT_TRUE(run_until([&] { return watched.loads_finished > loads; }, std::chrono::seconds(60)));
  // The watch looks once a second and asks for a snapshot at each look: three of its looks see the
  // page before the process stops.
  const auto looked = Clock::now() + std::chrono::seconds(3);
  run_until([&] { return Clock::now() > looked; }, std::chrono::seconds(30));
  ASSERT_EQ(ends.size(), 1u) << "a plain page was ended before its while had passed";
  const KilledAtEnd stopped{second};
  ASSERT_EQ(kill(second, SIGSTOP), 0);
  ASSERT_TRUE(run_until([&] { return ends.size() == 2; }, std::chrono::seconds(60))) << "the stopped process was left";
  EXPECT_EQ(ends.back(), "was ended by the program");

  // The page loaded again stays plain: it is left alone, well past the limits.
  loads = watched.loads_finished;
  const pid_t third = watched.next_process(second);
  ASSERT_NE(third, 0) << "no web process after the watch's end";
  ASSERT_TRUE(run_until([&] { return watched.loads_finished > loads; }, std::chrono::seconds(60)));
  const auto until = Clock::now() + 2 * kLimits.after_load + std::chrono::seconds(2);
  run_until([&] { return Clock::now() > until; }, std::chrono::seconds(60));
  EXPECT_EQ(ends.size(), 2u) << "a page that is plain was ended";
  EXPECT_EQ(web_processes(), std::set<pid_t>{third});
  // It draws once its script runs, and the view shows it.
  ASSERT_TRUE(watched.run_script(draw));
  EXPECT_TRUE(run_until([&] { return shows_the_page(view); }, std::chrono::seconds(60))) << "the page never showed";
}

}  // namespace
}  // namespace zavo_crm_lib::shell
