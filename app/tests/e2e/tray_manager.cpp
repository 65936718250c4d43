// A minimal X11 system tray manager for the tests: a panel of one colour along the top of the
// screen that publishes a foreground colour in _NET_SYSTEM_TRAY_COLORS and embeds every icon that
// asks to dock, side by side from its left end, with panel all round each.
//
// Usage: corvane_e2e_tray_manager PANEL FOREGROUND   (colours as RRGGBB hex)
// Prints "ready" once it owns the tray selection; runs until killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kIcon = 32;
constexpr int kMargin = 8;
constexpr int kHeight = kIcon + 2 * kMargin;
constexpr long kRequestDock = 0;
constexpr long kEmbeddedNotify = 0;

unsigned long hex(const char* text) {
    return std::strtoul(text, nullptr, 16);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: corvane_e2e_tray_manager PANEL FOREGROUND (RRGGBB)\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("cannot open the display\n", stderr);
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    const unsigned long panel = hex(argv[1]);
    const unsigned long foreground = hex(argv[2]);

    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = panel;  // a 24-bit TrueColor screen, as Xvfb's
    attributes.event_mask = SubstructureNotifyMask;
    const Window tray =
        XCreateWindow(display, root, 0, 0, static_cast<unsigned>(DisplayWidth(display, screen)),
                      kHeight, 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);

    // Red, green, blue of the foreground, then of the error, warning and success colours.
    long colors[12] = {};
    for (int i = 0; i < 12; i += 3) {
        colors[i] = static_cast<long>((foreground >> 16) & 0xff) * 257;
        colors[i + 1] = static_cast<long>((foreground >> 8) & 0xff) * 257;
        colors[i + 2] = static_cast<long>(foreground & 0xff) * 257;
    }
    XChangeProperty(display, tray, XInternAtom(display, "_NET_SYSTEM_TRAY_COLORS", False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(colors), 12);
    long horizontal = 0;
    XChangeProperty(display, tray, XInternAtom(display, "_NET_SYSTEM_TRAY_ORIENTATION", False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&horizontal),
                    1);
    XMapRaised(display, tray);

    char selection_name[32];
    std::snprintf(selection_name, sizeof selection_name, "_NET_SYSTEM_TRAY_S%d", screen);
    const Atom selection = XInternAtom(display, selection_name, False);
    XSetSelectionOwner(display, selection, tray, CurrentTime);
    if (XGetSelectionOwner(display, selection) != tray) {
        std::fputs("another tray manager owns the selection\n", stderr);
        return 1;
    }
    // Tells the clients waiting for a tray that there is one.
    XEvent manager{};
    manager.xclient.type = ClientMessage;
    manager.xclient.window = root;
    manager.xclient.message_type = XInternAtom(display, "MANAGER", False);
    manager.xclient.format = 32;
    manager.xclient.data.l[0] = CurrentTime;
    manager.xclient.data.l[1] = static_cast<long>(selection);
    manager.xclient.data.l[2] = static_cast<long>(tray);
    XSendEvent(display, root, False, StructureNotifyMask, &manager);
    XFlush(display);
    std::puts("ready");
    std::fflush(stdout);

    const Atom opcode = XInternAtom(display, "_NET_SYSTEM_TRAY_OPCODE", False);
    const Atom xembed = XInternAtom(display, "_XEMBED", False);
    int next_x = kMargin;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != ClientMessage || event.xclient.message_type != opcode ||
            event.xclient.data.l[1] != kRequestDock) {
            continue;
        }
        const auto icon = static_cast<Window>(event.xclient.data.l[2]);
        XReparentWindow(display, icon, tray, next_x, kMargin);
        XResizeWindow(display, icon, kIcon, kIcon);
        next_x += kIcon + kMargin;
        XEvent notify{};
        notify.xclient.type = ClientMessage;
        notify.xclient.window = icon;
        notify.xclient.message_type = xembed;
        notify.xclient.format = 32;
        notify.xclient.data.l[0] = CurrentTime;
        notify.xclient.data.l[1] = kEmbeddedNotify;
        notify.xclient.data.l[3] = static_cast<long>(tray);
        XSendEvent(display, icon, False, NoEventMask, &notify);
        XMapRaised(display, icon);
        XFlush(display);
    }
}
