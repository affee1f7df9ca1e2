// Waits for the first paint of a window: polls the X server for a visible top-level window with the
// given title and reads its pixels until the page shows: most of the window in the page's background
// colour and more than a few other colours besides (text, borders, gradients). A window that shows
// only its background has one colour; a window that is mapped but not drawn yet shows whatever the
// screen held there, mostly black, which the background rule turns away. Prints "ready" once
// connected, then "painted <seconds>" with the monotonic clock's reading just before the pixels were
// asked for (CLOCK_MONOTONIC, the clock of Python's time.monotonic), and ends with 0; ends with 1
// when the time runs out first.
//
//     bench_first_paint TITLE BACKGROUND [TIMEOUT_SECONDS=30] [MIN_COLOURS=10] [PICTURE]
//
// BACKGROUND is the page's background colour as six hexadecimal digits, for example 212121. With
// PICTURE the painted window is also written there as a PPM picture: what the first paint showed
// (its fonts, say) can then be set beside a later screenshot.

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_set>

namespace {

bool g_x_error = false;

int ignore_error(Display*, XErrorEvent*) {
  // A window may vanish or change between two requests: that poll simply fails.
  g_x_error = true;
  return 0;
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string window_title(Display* d, Window w, Atom net_wm_name, Atom utf8) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    return title;
  }
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    title = name;
    XFree(name);
  }
  return title;
}

// The managed top-level windows, as the window manager lists them.
Window find_window(Display* d, const std::string& wanted, Atom client_list, Atom net_wm_name, Atom utf8) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  Window found = 0;
  if (XGetWindowProperty(d, DefaultRootWindow(d), client_list, 0, 4096, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) != Success ||
      !data)
    return 0;
  auto* windows = reinterpret_cast<Window*>(data);
  for (unsigned long i = 0; i < count && !found; ++i) {
    XWindowAttributes attributes;
    if (window_title(d, windows[i], net_wm_name, utf8) == wanted && XGetWindowAttributes(d, windows[i], &attributes) &&
        attributes.map_state == IsViewable)
      found = windows[i];
  }
  XFree(data);
  return found;
}

// Whether the picture shows a painted page: at least half of it in `background` and more than
// `min_colours` colours in all. Runs of one colour (most of a window) cost a comparison per pixel.
bool shows_page(XImage* image, unsigned long background, int min_colours) {
  std::unordered_set<unsigned long> seen;
  const long half = static_cast<long>(image->width) * image->height / 2;
  long in_background = 0;
  unsigned long last = ~0UL;
  for (int y = 0; y < image->height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line);
    for (int x = 0; x < image->width; ++x) {
      unsigned long p = image->bits_per_pixel == 32 ? (row[x] & 0xffffffu) : XGetPixel(image, x, y);
      if (p == background) ++in_background;
      if (p == last) continue;
      last = p;
      seen.insert(p);
    }
    if (in_background > half && static_cast<int>(seen.size()) > min_colours) return true;
  }
  return false;
}

// Writes the picture as a binary PPM; false when the file cannot be written.
bool write_ppm(XImage* image, const char* path) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", image->width, image->height);
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                    static_cast<unsigned char>(p)};
      std::fwrite(rgb, 1, 3, f);
    }
  return std::fclose(f) == 0;
}

// One read of the window's pixels through shared memory, remade when the window's size changes.
class Grabber {
 public:
  explicit Grabber(Display* d) : d_(d) {}
  ~Grabber() { release(); }

  XImage* grab(Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d_, w, &a) || a.map_state != IsViewable) return nullptr;
    if (!image_ || image_->width != a.width || image_->height != a.height) {
      release();
      image_ = XShmCreateImage(d_, a.visual, a.depth, ZPixmap, nullptr, &shm_, a.width, a.height);
      if (!image_) return nullptr;
      shm_.shmid = shmget(IPC_PRIVATE, image_->bytes_per_line * image_->height, IPC_CREAT | 0600);
      shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
      shm_.readOnly = False;
      XShmAttach(d_, &shm_);
      XSync(d_, False);
      shmctl(shm_.shmid, IPC_RMID, nullptr);
    }
    g_x_error = false;
    if (!XShmGetImage(d_, w, image_, 0, 0, AllPlanes)) return nullptr;
    XSync(d_, False);
    return g_x_error ? nullptr : image_;
  }

 private:
  void release() {
    if (!image_) return;
    XShmDetach(d_, &shm_);
    XSync(d_, False);
    image_->data = nullptr;
    XDestroyImage(image_);
    shmdt(shm_.shmaddr);
    image_ = nullptr;
  }

  Display* d_;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TITLE BACKGROUND [TIMEOUT_SECONDS] [MIN_COLOURS]\n", argv[0]);
    return 2;
  }
  const std::string title = argv[1];
  const unsigned long background = std::strtoul(argv[2], nullptr, 16);
  const double timeout = argc > 3 ? std::atof(argv[3]) : 30.0;
  const int min_colours = argc > 4 ? std::atoi(argv[4]) : 10;
  const char* picture = argc > 5 ? argv[5] : nullptr;

  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "cannot open the display\n");
    return 2;
  }
  if (!XShmQueryExtension(d)) {
    std::fprintf(stderr, "the X server has no shared-memory extension\n");
    return 2;
  }
  XSetErrorHandler(ignore_error);
  const Atom client_list = XInternAtom(d, "_NET_CLIENT_LIST", False);
  const Atom net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);

  std::printf("ready\n");
  std::fflush(stdout);
  const double deadline = now_seconds() + timeout;
  Grabber grabber(d);
  Window w = 0;
  while (now_seconds() < deadline) {
    if (!w) w = find_window(d, title, client_list, net_wm_name, utf8);
    if (w) {
      // The pixels are those of the moment the server reads them, just after this reading.
      const double asked = now_seconds();
      XImage* image = grabber.grab(w);
      if (!image) {
        w = 0;  // gone or not viewable: look again
      } else if (shows_page(image, background, min_colours)) {
        if (picture && !write_ppm(image, picture)) std::fprintf(stderr, "cannot write %s\n", picture);
        std::printf("painted %.6f\n", asked);
        std::fflush(stdout);
        XCloseDisplay(d);
        return 0;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::printf("timeout\n");
  XCloseDisplay(d);
  return 1;
}
