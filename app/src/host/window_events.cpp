#include "corvane/app/window_events.h"

#include "corvane/app/app_state.h"
#include "corvane/app/tray.h"
#include "corvane/shell/log.h"

namespace corvane::app {

void on_window_event(Application& app, Window& window, const WindowEvent& event) {
    if (window.label() != kMainWindow || event.kind != WindowEventKind::CloseRequested) return;
    if (event.cancel_close) event.cancel_close();
    // Asked at each close: a tray may have come or gone since the last one. A window hidden with
    // no tray would leave the program running with no way back to it but a second launch.
    // Failed requests are ignored, as by the tray's handlers.
    if (app.tray_available()) {
        (void)window.hide();
    } else {
        (void)window.minimize();
    }
}

std::string tray_line(bool available) {
    return available ? "tray available" : "tray unavailable: closing the window minimizes it";
}

void on_tray_change(Application& app, const AppState& state, bool available) {
    shell::log::log_line(state.rt.home, tray_line(available), *state.rt.env);
    if (available) return;
    Window* window = app.window(kMainWindow);
    if (window == nullptr) return;
    const Query visible = window->is_visible();
    if (visible && *visible) return;
    (void)window->minimize();
}

void on_second_instance(Application& app, const InstanceMessage&) {
    show_main(app);
}

}  // namespace corvane::app
