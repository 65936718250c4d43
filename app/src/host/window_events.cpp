#include "corvane/app/window_events.h"

#include "corvane/app/tray.h"

namespace corvane::app {

void on_window_event(Window& window, const WindowEvent& event) {
    if (window.label() != kMainWindow || event.kind != WindowEventKind::CloseRequested) return;
    if (event.cancel_close) event.cancel_close();
    (void)window.hide();  // a failed request is ignored, as by the tray's handlers
}

void on_second_instance(Application& app, const InstanceMessage&) {
    show_main(app);
}

}  // namespace corvane::app
