/*
 * Starts the GUI. It assembles the runtime, logs the start mode, loads shell settings, applies
 * autostart through the app's service and starts the web thread. The runtime and settings then
 * move into shared AppState before the tray menu and icon are built, and the first tray step that
 * fails returns its error at once. The main window is shown unless the launch asked for minimized;
 * a minimized launch with no tray minimizes the window rather than leaving it hidden.
 */
#include "corvane/app/setup.h"

#include <algorithm>

#include "corvane/app/app_state.h"
#include "corvane/app/package_info.h"
#include "corvane/app/plugin_autostart.h"
#include "corvane/app/tray.h"
#include "corvane/app/web_thread.h"
#include "corvane/app/window_events.h"
#include "corvane/shell/log.h"
#include "corvane/shell/settings.h"

namespace corvane::app {
namespace {

namespace settings = shell::settings;

}  // namespace

bool minimized_flag(const std::vector<std::string>& args) {
    // Only the exact argument counts; a form such as --minimized=true does not match.
    return std::find(args.begin(), args.end(), "--minimized") != args.end();
}

Startup default_startup() {
    Startup startup;
    // Wrapped in a lambda so assembly runs only when setup_app calls it.
    startup.assemble = [] { return shell::runtime::assemble(kVersion, shell::posix_env()); };
    startup.start_web = start_web_thread;
    startup.env = shell::process_environment();
    return startup;
}

Expected<void, std::string> setup_app(bool minimized, SetupHost& host, const Startup& startup) {
    shell::runtime::Assembled rt = startup.assemble();
    // Copied because rt is moved into AppState below, while the logging after that still needs
    // home.
    const std::filesystem::path home = rt.home;
    shell::Env& env = *rt.env;
    shell::log::log_line(
        home, std::string("start mode=gui minimized=") + (minimized ? "true" : "false"), env);

    settings::ShellSettings loaded = settings::ShellSettings::load(home, env.files());
    {
        PluginAutostart control(host.app());
        // A failed autostart init is only logged, and startup carries on.
        auto outcome = settings::init_autostart(control, loaded, home, env.files());
        if (outcome) {
            shell::log::log_line(home, "autostart init " + outcome->text(), env);
        } else {
            shell::log::log_line(home, "autostart init failed: " + outcome.error(), env);
        }
    }

    startup.start_web(rt);
    // Stored before the tray exists and before the window shows, so no command can miss it.
    host.store_state(std::make_shared<AppState>(std::move(rt), loaded));

    const TrayLabels labels = tray_labels(startup.env);
    for (const MenuItemSpec& item :
         {MenuItemSpec{std::string(kMenuOpen), std::string(labels.open)},
          MenuItemSpec{std::string(kMenuQuit), std::string(labels.quit)}}) {
        // Open and then Quit are created before the menu that holds them.
        if (auto created = host.create_menu_item(item); !created) return created;
    }
    if (auto menu = host.create_menu(); !menu) return menu;

    TrayIconSpec tray;
    tray.tooltip = std::string(kProductName);
    tray.icon_as_template = true;
    tray.on_menu = on_menu_event;
    tray.on_tray = on_tray_event;
    if (auto built = host.build_tray_icon(tray); !built) return built;

    // Without a tray, a window that starts hidden could not be reached: it starts in the task bar.
    const bool tray_available = host.app().tray_available();
    if (!tray_available) shell::log::log_line(home, tray_line(false), env);
    if (!minimized) {
        show_main(host.app());
    } else if (!tray_available) {
        if (Window* window = host.app().window(kMainWindow)) (void)window->minimize();
    }
    return {};
}

}  // namespace corvane::app
