#include "corvane/app/tray.h"

#include <array>

#include "corvane/core/text.h"

namespace corvane::app {
namespace {

constexpr TrayLabels kChinese{"打开主窗口", "退出"};
constexpr TrayLabels kEnglish{"Open Corvane", "Quit"};

bool names_chinese(std::string_view value) {
    return core::text::ascii_lower(value).find("zh") != std::string::npos;
}

// Window operations are fire-and-forget here; a failed query counts as false.
void ignore(const WindowResult&) {}
bool holds(const Query& query) {
    return query.has_value() && *query;
}

// Restores, shows and focuses `window`.
void bring_forward(Window& window) {
    ignore(window.unminimize());
    ignore(window.show());
    ignore(window.set_focus());
}

}  // namespace

TrayLabels tray_labels(const shell::Environment& env) {
    constexpr std::array<std::string_view, 3> kSources{"LC_ALL", "LANG", "LANGUAGE"};
    for (std::string_view name : kSources) {
        // A set variable naming another language does not decide; a later one still may.
        if (auto value = shell::env_text(env, name); value && names_chinese(*value)) {
            return kChinese;
        }
    }
    return kEnglish;
}

void show_main(Application& app) {
    Window* window = app.window(kMainWindow);
    if (window == nullptr) return;
    bring_forward(*window);
}

void on_tray_event(Application& app, const TrayEvent& event) {
    if (event.kind != TrayEventKind::Click || event.button != MouseButton::Left ||
        event.state != ButtonState::Up) {
        return;
    }
    Window* window = app.window(kMainWindow);
    if (window == nullptr) return;

    // Both queries come before any request, so the decision reflects one moment.
    const bool minimized = holds(window->is_minimized());
    const bool visible = holds(window->is_visible());
    if (minimized) {
        bring_forward(*window);
    } else if (visible) {
        ignore(window->hide());
    } else {
        ignore(window->show());
        ignore(window->set_focus());
    }
}

void on_menu_event(Application& app, const MenuEvent& event) {
    if (event.id == kMenuOpen) {
        show_main(app);
    } else if (event.id == kMenuQuit) {
        app.exit(0);
    }
}

}  // namespace corvane::app
