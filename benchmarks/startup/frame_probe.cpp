// Watches the X screen from outside the program under test and reports when
// it first showed its settled picture: the screen is sampled every few
// milliseconds for the given time, and the answer is the first sample from
// which on the picture stays the same as the last one, but for at most 16
// sampled pixels (a blinking caret; one row of text changes hundreds).
// A part of the screen may be given instead of all of it, to leave out
// something that changes on its own (an overlay scroll bar fading out).
//
//   kelo_frame_probe SECONDS [X Y WIDTH HEIGHT]
//   (prints "ready", then "settled <epoch seconds> <distinct frames>")
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Frame {
  double time;
  std::vector<std::uint8_t> gray;  // every second pixel of every second row
};

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  int left = 0, top = 0, width = attributes.width, height = attributes.height;
  if (argc > 5) {
    left = std::atoi(argv[2]);
    top = std::atoi(argv[3]);
    width = std::atoi(argv[4]);
    height = std::atoi(argv[5]);
  }

  std::vector<Frame> frames;
  std::printf("ready\n");
  std::fflush(stdout);
  const double end = now() + seconds;
  while (now() < end) {
    const double t = now();
    XImage* image = XGetImage(display, root, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) break;
    Frame frame{t, {}};
    frame.gray.reserve(static_cast<std::size_t>(width / 2) * static_cast<std::size_t>(height / 2));
    for (int y = 0; y < height; y += 2) {
      for (int x = 0; x < width; x += 2) {
        const unsigned long pixel = XGetPixel(image, x, y);
        const unsigned r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
        frame.gray.push_back(static_cast<std::uint8_t>((r * 3 + g * 6 + b) / 10));
      }
    }
    XDestroyImage(image);
    if (frames.empty() || frames.back().gray != frame.gray) frames.push_back(std::move(frame));
    timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  XCloseDisplay(display);
  if (frames.empty()) return 1;

  const auto& last = frames.back().gray;
  constexpr std::size_t allowed = 16;
  std::size_t settled = frames.size() - 1;
  while (settled > 0) {
    const auto& earlier = frames[settled - 1].gray;
    std::size_t differing = 0;
    for (std::size_t i = 0; i < last.size(); ++i) differing += earlier[i] != last[i];
    if (differing > allowed) break;
    --settled;
  }
  std::printf("settled %.6f %zu\n", frames[settled].time, frames.size());
  return 0;
}
