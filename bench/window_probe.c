/* Watches the pixels of one X11 window, for timing how long a window takes to paint.
 *
 * Usage: corvane_window_probe hash WINDOW ROWS
 *          prints a hash of the pixels of the window's top ROWS rows as they are now
 *        corvane_window_probe wait WINDOW ROWS HASH TIMEOUT_MS
 *          reads those pixels again and again until their hash is HASH, then prints the time of
 *          that reading (CLOCK_REALTIME, nanoseconds, as `date +%s%N` prints it); exit status 1
 *          when it did not come within TIMEOUT_MS
 * WINDOW is an X window id (decimal or 0x hex). A window that is not mapped has no pixels; the
 * probe then waits as for any other difference. */
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static int ignore_error(Display* display, XErrorEvent* error) {
    (void)display;
    (void)error;
    return 0;
}

static int64_t now_ns(clockid_t clock) {
    struct timespec ts;
    clock_gettime(clock, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

/* FNV-1a over the pixels of the window's top `rows` rows; 0 when there are none to read. */
static uint64_t window_hash(Display* display, Window window, int rows) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return 0;
    const int height = rows < attributes.height ? rows : attributes.height;
    XImage* image = XGetImage(display, window, 0, 0, (unsigned)attributes.width, (unsigned)height,
                              AllPlanes, ZPixmap);
    if (image == NULL) return 0;
    uint64_t hash = 1469598103934665603u;
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y) & 0xffffffu;
            for (int byte = 0; byte < 3; ++byte) {
                hash ^= (pixel >> (8 * byte)) & 0xffu;
                hash *= 1099511628211u;
            }
        }
    }
    XDestroyImage(image);
    return hash == 0 ? 1 : hash;
}

int main(int argc, char** argv) {
    const int is_hash = argc == 4 && strcmp(argv[1], "hash") == 0;
    const int is_wait = argc == 6 && strcmp(argv[1], "wait") == 0;
    if (!is_hash && !is_wait) {
        fputs("usage: corvane_window_probe hash WINDOW ROWS | wait WINDOW ROWS HASH TIMEOUT_MS\n",
              stderr);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (display == NULL) {
        fputs("cannot open the display\n", stderr);
        return 2;
    }
    XSetErrorHandler(ignore_error);
    const Window window = (Window)strtoul(argv[2], NULL, 0);
    const int rows = atoi(argv[3]);
    if (is_hash) {
        printf("%" PRIu64 "\n", window_hash(display, window, rows));
        return 0;
    }
    const uint64_t want = strtoull(argv[4], NULL, 10);
    const int64_t deadline = now_ns(CLOCK_MONOTONIC) + strtoll(argv[5], NULL, 10) * 1000000;
    while (now_ns(CLOCK_MONOTONIC) < deadline) {
        if (window_hash(display, window, rows) == want) {
            printf("%" PRId64 "\n", now_ns(CLOCK_REALTIME));
            return 0;
        }
        const struct timespec pause = {0, 2000000};
        nanosleep(&pause, NULL);
    }
    return 1;
}
