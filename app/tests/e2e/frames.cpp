// Watches one X11 window from the moment it is mapped: reads its pixels again and again for a
// while and prints, for each reading, the commonest colour of the frame (RRGGBB hex), how many of
// the pixels read have it and how many were read, as "RRGGBB COUNT TOTAL".
//
// Usage: corvane_e2e_frames WINDOW_ID WAIT_MS WATCH_MS
//   waits up to WAIT_MS for the window to be mapped, then reads it for WATCH_MS.
//   Exit status 1 when the window was not mapped in time.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

namespace {

int ignore_error(Display*, XErrorEvent*) {
    return 0;
}

bool viewable(Display* display, Window window, XWindowAttributes& attributes) {
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: corvane_e2e_frames WINDOW_ID WAIT_MS WATCH_MS\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("cannot open the display\n", stderr);
        return 2;
    }
    XSetErrorHandler(ignore_error);
    const auto window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    using Clock = std::chrono::steady_clock;
    const auto wait_end = Clock::now() + std::chrono::milliseconds(std::atol(argv[2]));
    XWindowAttributes attributes{};
    while (!viewable(display, window, attributes)) {
        if (Clock::now() > wait_end) return 1;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const auto watch_end = Clock::now() + std::chrono::milliseconds(std::atol(argv[3]));
    while (Clock::now() < watch_end) {
        if (!viewable(display, window, attributes)) continue;
        XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                                  static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
        if (image == nullptr) continue;
        std::map<unsigned long, long> counts;
        for (int y = 0; y < image->height; y += 2) {
            for (int x = 0; x < image->width; x += 2) {
                const unsigned long pixel = XGetPixel(image, x, y) & 0xffffffUL;
                ++counts[pixel];
            }
        }
        long total = 0;
        unsigned long commonest = 0;
        long most = -1;
        for (const auto& [pixel, count] : counts) {
            total += count;
            if (count > most) {
                most = count;
                commonest = pixel;
            }
        }
        std::printf("%06lx %ld %ld\n", commonest, most, total);
        XDestroyImage(image);
    }
    std::fflush(stdout);
    XCloseDisplay(display);
    return 0;
}
