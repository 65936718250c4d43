// Tray icon and tray menu: the labels of the menu, the specs the shell builds icon and menu from,
// and the handlers of tray and menu events, which act on the main window. The handlers keep no
// state and take no lock; failed window requests are ignored, failed queries count as false, a
// missing window makes an operation do nothing.
//
// Thread: the event-loop thread (see application.h).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "corvane/app/application.h"
#include "corvane/shell/env.h"

namespace corvane::app {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kMenuOpen = "open";
inline constexpr std::string_view kMenuQuit = "quit";

enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class ButtonState { Up, Down };

// An event of the tray icon. For Enter, Move and Leave the button and state carry no meaning.
struct TrayEvent {
    TrayEventKind kind = TrayEventKind::Click;
    MouseButton button = MouseButton::Left;
    ButtonState state = ButtonState::Up;
};

// The chosen tray-menu item.
struct MenuEvent {
    std::string id;
};

struct TrayLabels {
    std::string_view open;
    std::string_view quit;
};

// Chinese labels when LC_ALL, LANG or LANGUAGE (in this order; unset or non-UTF-8 ones skipped)
// contains "zh" in any ASCII case; English otherwise. The texts are static.
TrayLabels tray_labels(const shell::Environment& env);

// Brings the main window forward: unminimize, show, focus.
void show_main(Application& app);

// Acts on a left-button release only: restores a minimized window, hides a visible one, shows a
// hidden one.
void on_tray_event(Application& app, const TrayEvent& event);

// "open" shows the main window, "quit" exits with code 0, other ids do nothing.
void on_menu_event(Application& app, const MenuEvent& event);

// One item of the tray menu, as setup creates it.
struct MenuItemSpec {
    std::string id;
    std::string text;
    bool enabled = true;  // no keyboard shortcut, always
};

// The tray icon, as setup builds it: its tooltip, whether its image is a template, and the
// handlers the shell calls for the menu and the icon.
struct TrayIconSpec {
    std::string tooltip;
    bool icon_as_template = true;
    std::function<void(Application&, const MenuEvent&)> on_menu;
    std::function<void(Application&, const TrayEvent&)> on_tray;
};

}  // namespace corvane::app
