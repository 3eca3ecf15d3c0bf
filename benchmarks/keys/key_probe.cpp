// Real input and the screen, for the key benchmark (benchmarks/keys/run.py):
// sends one key or pointer move through XTest and reports when the screen
// first showed a different picture. XDamage says when anything was drawn; each
// time the watched area is read back (XShm) and compared with the picture from
// just before the input, so a repaint with the same pixels does not count.
// Nothing is linked into or injected into the program under test.
//
// Reads one command a line on standard input and answers one line each:
//   region X Y W H        watch this part of the screen (default: all of it)
//   key COMBO [TIMEOUT_MS [QUIET_MS]]   e.g. key a, key shift+Tab, key ctrl+z
//   move X Y [TIMEOUT_MS [QUIET_MS]]    pointer motion, measured the same way
//       -> "changed SENT FIRST_MS LAST_MS FRAMES PIXELS" or "timeout SENT"
//          SENT: epoch seconds the input went out; FIRST_MS: to the first
//          sample that differs from the picture before; LAST_MS: to the last
//          change seen before QUIET_MS (default 300) passed without one;
//          FRAMES: samples that differed from the one before; PIXELS: pixels
//          that differ from the picture before, in the last sample
//   tap COMBO | moveto X Y | down | up   the same input, not measured -> "ok"
//   quiet QUIET_MS MAX_MS  waits until the watched pixels stayed the same for QUIET_MS
//                         -> "quiet WAITED_MS CHANGES DRAWINGS"
//   dark                  -> "dark N": pixels darker than mid-grey in the watched area (text shown)
//
//   kelo_key_probe   (on $DISPLAY)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

double now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

class Screen {
 public:
  explicit Screen(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
    int error_base = 0;
    if (!XDamageQueryExtension(display_, &damage_event_, &error_base)) throw std::runtime_error("no DAMAGE extension");
    if (!XShmQueryExtension(display_)) throw std::runtime_error("no MIT-SHM extension");
    damage_ = XDamageCreate(display_, root_, XDamageReportNonEmpty);
    XWindowAttributes attributes;
    XGetWindowAttributes(display_, root_, &attributes);
    watch(0, 0, attributes.width, attributes.height);
  }

  ~Screen() {
    release();
    XDamageDestroy(display_, damage_);
  }

  void watch(int x, int y, int width, int height) {
    release();
    x_ = x;
    y_ = y;
    image_ = XShmCreateImage(display_, DefaultVisual(display_, DefaultScreen(display_)),
                             static_cast<unsigned>(DefaultDepth(display_, DefaultScreen(display_))), ZPixmap, nullptr,
                             &shm_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (!image_) throw std::runtime_error("XShmCreateImage failed");
    const std::size_t bytes = static_cast<std::size_t>(image_->bytes_per_line) * static_cast<std::size_t>(height);
    shm_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm_.shmid < 0) throw std::runtime_error("shmget failed");
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    XShmAttach(display_, &shm_);
    XSync(display_, False);
    // Gone once both sides have detached.
    shmctl(shm_.shmid, IPC_RMID, nullptr);
  }

  // The watched area now.
  std::vector<std::uint32_t> sample() {
    XShmGetImage(display_, root_, image_, x_, y_, AllPlanes);
    const auto* data = reinterpret_cast<const std::uint32_t*>(image_->data);
    const std::size_t words =
        static_cast<std::size_t>(image_->bytes_per_line) / 4 * static_cast<std::size_t>(image_->height);
    return {data, data + words};
  }

  // Waits up to `ms` for something to be drawn anywhere; true if it was.
  bool drawn(double ms) {
    const double end = now() + ms / 1000.0;
    for (;;) {
      bool seen = false;
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == damage_event_ + XDamageNotify) seen = true;
      }
      if (seen) {
        XDamageSubtract(display_, damage_, None, None);
        XFlush(display_);
        return true;
      }
      const double left = end - now();
      if (left <= 0) return false;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, static_cast<int>(left * 1000.0) + 1);
    }
  }

  // Forgets what was drawn so far.
  void settle() {
    XSync(display_, False);
    drawn(0);
  }

 private:
  void release() {
    if (!image_) return;
    XShmDetach(display_, &shm_);
    XDestroyImage(image_);
    shmdt(shm_.shmaddr);
    image_ = nullptr;
  }

  Display* display_;
  Window root_;
  int damage_event_ = 0;
  Damage damage_ = 0;
  XShmSegmentInfo shm_{};
  XImage* image_ = nullptr;
  int x_ = 0, y_ = 0;
};

std::size_t differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < a.size(); ++i) count += (a[i] & 0xffffff) != (b[i] & 0xffffff);
  return count;
}

// "ctrl+shift+Tab" -> the keycodes to hold, the last one being the key.
std::vector<KeyCode> keycodes(Display* display, const std::string& combo) {
  std::vector<KeyCode> codes;
  std::stringstream parts(combo);
  std::string part;
  while (std::getline(parts, part, '+')) {
    std::string name = part;
    if (part == "ctrl") name = "Control_L";
    if (part == "shift") name = "Shift_L";
    if (part == "alt") name = "Alt_L";
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display, sym);
    if (code == 0) throw std::runtime_error("no key for " + part);
    codes.push_back(code);
  }
  if (codes.empty()) throw std::runtime_error("no key given");
  return codes;
}

class Probe {
 public:
  explicit Probe(Display* display) : display_(display), screen_(display) {}

  void run(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream words(line);
      std::string command;
      words >> command;
      if (command.empty()) continue;
      try {
        answer(command, words);
      } catch (const std::exception& error) {
        std::printf("error %s\n", error.what());
      }
      std::fflush(stdout);
    }
  }

 private:
  void answer(const std::string& command, std::istringstream& words) {
    double timeout = 5000, quiet = 300;
    if (command == "region") {
      int x = 0, y = 0, width = 0, height = 0;
      words >> x >> y >> width >> height;
      screen_.watch(x, y, width, height);
      std::printf("ok\n");
    } else if (command == "key" || command == "tap") {
      std::string combo;
      words >> combo >> timeout >> quiet;
      const std::vector<KeyCode> codes = keycodes(display_, combo);
      for (std::size_t i = 0; i + 1 < codes.size(); ++i) XTestFakeKeyEvent(display_, codes[i], True, CurrentTime);
      const auto press = [&] {
        XTestFakeKeyEvent(display_, codes.back(), True, CurrentTime);
        XTestFakeKeyEvent(display_, codes.back(), False, CurrentTime);
      };
      if (command == "key") {
        measure(press, timeout, quiet);
      } else {
        press();
        std::printf("ok\n");
      }
      for (std::size_t i = codes.size() - 1; i-- > 0;) XTestFakeKeyEvent(display_, codes[i], False, CurrentTime);
      XFlush(display_);
    } else if (command == "move" || command == "moveto") {
      int x = 0, y = 0;
      words >> x >> y >> timeout >> quiet;
      const auto move = [&] { XTestFakeMotionEvent(display_, -1, x, y, CurrentTime); };
      if (command == "move") {
        measure(move, timeout, quiet);
      } else {
        move();
        XFlush(display_);
        std::printf("ok\n");
      }
    } else if (command == "down" || command == "up") {
      XTestFakeButtonEvent(display_, 1, command == "down", CurrentTime);
      XFlush(display_);
      std::printf("ok\n");
    } else if (command == "quiet") {
      double most = 10000;
      words >> quiet >> most;
      // Until the pixels stayed the same for `quiet` ms.
      const double start = now();
      screen_.settle();
      const Changes changes = watch(screen_.sample(), start, quiet, quiet, most);
      std::printf("quiet %.1f %zu %zu\n", (now() - start) * 1000.0, changes.frames, changes.drawings);
    } else if (command == "dark") {
      std::size_t dark = 0;
      for (const std::uint32_t pixel : screen_.sample()) {
        const unsigned r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
        dark += r * 3 + g * 6 + b < 1280;
      }
      std::printf("dark %zu\n", dark);
    } else {
      std::printf("error unknown command %s\n", command.c_str());
    }
  }

  // Samples the watched area at every drawing from `since` on: the first
  // and last times it differed from the sample before, until `first_ms`
  // passed without a change (no change at all) or `quiet_ms` passed without
  // another one. Drawing that leaves the pixels as they were does not count.
  struct Changes {
    double first = -1, last = -1;
    std::size_t frames = 0, pixels = 0, drawings = 0;
  };
  Changes watch(const std::vector<std::uint32_t>& before, double since, double first_ms, double quiet_ms,
                double most_ms) {
    Changes changes;
    std::vector<std::uint32_t> previous = before;
    for (;;) {
      const double t = now();
      const double from = changes.first < 0 ? since + first_ms / 1000.0 : changes.last + quiet_ms / 1000.0;
      const double wait = std::min(from, since + most_ms / 1000.0) - t;
      if (wait <= 0 || !screen_.drawn(wait * 1000.0)) break;
      ++changes.drawings;
      const double seen = now();
      std::vector<std::uint32_t> picture = screen_.sample();
      if (picture == previous) continue;
      ++changes.frames;
      changes.last = seen;
      if (changes.first < 0) changes.first = seen;
      changes.pixels = differing(before, picture);
      previous = std::move(picture);
    }
    return changes;
  }

  template <typename Input>
  void measure(Input input, double timeout, double quiet) {
    screen_.settle();
    const std::vector<std::uint32_t> before = screen_.sample();
    const double sent = now();
    input();
    XFlush(display_);
    const Changes changes = watch(before, sent, timeout, quiet, 2 * timeout);
    if (changes.first < 0) {
      std::printf("timeout %.6f\n", sent);
    } else {
      std::printf("changed %.6f %.2f %.2f %zu %zu\n", sent, (changes.first - sent) * 1000.0,
                  (changes.last - sent) * 1000.0, changes.frames, changes.pixels);
    }
  }

  Display* display_;
  Screen screen_;
};

}  // namespace

int main() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "no XTEST extension\n");
    return 1;
  }
  try {
    Probe probe(display);
    std::printf("ready\n");
    std::fflush(stdout);
    probe.run(std::cin);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  XCloseDisplay(display);
  return 0;
}
