// The desktop program: single instance, compiled configuration, Qt application, main window with
// the page, and the host's setup on the event loop. Loaded with dlopen by the corvane executable,
// which calls corvane_desktop_main when it chooses the desktop program.

#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app_config.h"
#include "app_page.h"
#include "appearance.h"
#include "command_bridge.h"
#include "corvane/app/autostart.h"
#include "corvane/app/commands.h"
#include "corvane/app/identity.h"
#include "corvane/app/runtime_dir.h"
#include "corvane/app/setup.h"
#include "corvane/app/single_instance.h"
#include "corvane/app/tray.h"
#include "corvane/app/window_events.h"
#include "corvane/shell/env.h"
#include "engine_logging.h"
#include "engine_switches.h"
#include "immediate_exit.h"
#include "main_window.h"
#include "page_language.h"
#include "page_lifecycle.h"
#include "page_scheme.h"
#include "qt_application.h"
#include "qt_setup_host.h"
#include "qt_tray.h"
#include "quit_signals.h"
#include "show_requests.h"
#include "software_rendering.h"

namespace corvane::app::desktop {
namespace {

// The shell's side of a page call: the argument text is decoded here, the host's dispatcher runs
// the command, and a name it does not know is refused with the shell's own text.
BridgeReply run_command(const std::string& name, const std::string& args_json, QtSetupHost& host) {
    nlohmann::json args = nlohmann::json::parse(args_json, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded())
        return {false, nlohmann::json("invalid arguments for command " + name).dump()};

    const CommandReply reply = invoke_handler(name, args, CommandContext{host.state(), host.app()});
    switch (reply.status) {
        case CommandReply::Status::Resolved:
            return {true, reply.text};
        case CommandReply::Status::Rejected:
            return {false, reply.text};
        case CommandReply::Status::NotHandled:
            break;
    }
    return {false, nlohmann::json("command not found: " + name).dump()};
}

QtMessageHandler qt_default_handler = nullptr;

// A fatal message of Qt (no display, no platform plugin, ...) means the shell cannot run the
// application: say so in the program's words and end with an error status instead of aborting.
void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (expected_without_opengl(type, message)) return;
    if (type != QtFatalMsg) {
        qt_default_handler(type, context, message);
        return;
    }
    std::fprintf(stderr, "error while running Corvane: %s\n", message.toLocal8Bit().constData());
    exit_immediately(1);
}

int run(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    const bool minimized = minimized_flag(args);

    // From here a logout, Ctrl+C or a closed terminal ends the program as "Quit" does, once its
    // event loop runs; until then the signal waits.
    catch_quit_signals();

    // The single-instance guard acts before anything else: a second launch only tells the running
    // one and leaves, writing no log line and assembling nothing.
    auto show_requests = std::make_shared<ShowRequests>();
    SingleInstance instance(kIdentifier);
    const auto role = instance.start(
        InstanceMessage{current_directory(), args},
        [show_requests](InstanceMessage message) { show_requests->request(std::move(message)); });
    if (!role) std::fprintf(stderr, "single instance is off: %s\n", role.error().c_str());
    if (role && *role == SingleInstance::Role::Secondary) return 0;
    // The socket is this process's to remove on every way out, the immediate ones included.
    set_immediate_exit_cleanup([&instance] { instance.stop(); });
    struct ClearCleanup {
        ~ClearCleanup() { set_immediate_exit_cleanup({}); }
    } clear_cleanup;
    // Qt's runtime folder, once the guard has chosen its own by the same variable.
    for (const EnvSetting& setting : private_runtime_env(shell::process_environment(), "/tmp")) {
        ::setenv(setting.name.c_str(), setting.value.c_str(), 1);
    }

    std::unique_ptr<AutostartService> autostart =
        make_autostart_service(shell::process_environment());

    auto config = build_on_large_stack(&generated_context);
    if (!config) {
        std::fprintf(stderr, "cannot build the application configuration: %s\n",
                     config.error().c_str());
        return 101;
    }

    quiet_engine_logging();
    qt_default_handler = qInstallMessageHandler(on_qt_message);
    register_page_scheme();
    const bool software_rendering = use_software_rendering();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qt_app(argc, argv);
    QApplication::setApplicationName(config->product_name);
    QApplication::setApplicationVersion(config->version);
    QApplication::setDesktopFileName(QStringLiteral("corvane"));
    QApplication::setQuitOnLastWindowClosed(false);  // the program lives in the tray
    QPixmap window_icon;
    if (window_icon.loadFromData(config->window_icon_png, "PNG"))
        QApplication::setWindowIcon(QIcon(window_icon));

    Appearance appearance;
    apply_engine_switches(software_rendering);

    // A persistent profile: this Qt's default one is off the record, and the page is not a private
    // window. It lives in Qt's standard place for the application's data.
    auto profile = std::make_unique<QWebEngineProfile>(QStringLiteral("default"));
    profile->setHttpAcceptLanguage(preferred_languages());
    auto* scheme_handler =
        new PageSchemeHandler(config->files, config->content_security_policy, &qt_app);
    profile->installUrlSchemeHandler(kPageScheme, scheme_handler);
    auto* guard = new PageRequestGuard(&qt_app);
    profile->setUrlRequestInterceptor(guard);

    auto script = bridge_script();
    if (!script) {
        std::fputs("error while running Corvane: the web channel client script is missing\n",
                   stderr);
        return 1;
    }

    // Deleted before the profile (see the end of this function).
    auto page = std::make_unique<AppPage>(profile.get());
    report_page_process_end(page.get());
    page->scripts().insert(*script);
    auto* view = new AppView;
    view->setPage(page.get());
    auto window = std::make_unique<MainWindow>(config->window, view);
    // Second launches stop being answered before the loop is asked to end, so that one made while
    // this instance ends starts a new instance instead of being answered and dropped.
    QtApplication app(window.get(), std::move(autostart), [&instance] { instance.stop(); });
    QtSetupHost host(app, config->tray_icon_png);
    on_quit_signal(&host, [&app] { app.exit(0); });
    host.tray().follow_appearance(appearance.dark());
    QObject::connect(&appearance, &Appearance::changed, &host.tray(), &QtTray::follow_appearance);

    QWebChannel channel;
    CommandBridge bridge([&host](const std::string& name, const std::string& args_json) {
        return run_command(name, args_json, host);
    });
    channel.registerObject(QLatin1String(kBridgeObjectName), &bridge);
    page->setWebChannel(&channel);

    window->set_event_handler([&app](const WindowEvent& event) {
        if (Window* main = app.window(kMainWindow)) on_window_event(app, *main, event);
    });
    appearance.follow_on(page.get());
    // A child of the view: it goes with it.
    new PageLifecycle(view, page.get(), QUrl(page_url()), view);

    QTimer::singleShot(0, &host, [&host, minimized] {
        auto done = setup_app(minimized, host, default_startup());
        if (!done) {
            std::fprintf(stderr, "error while running Corvane: %s\n", done.error().c_str());
            host.app().exit(1);
        }
    });
    show_requests->attach(
        &host, [&app](const InstanceMessage& message) { on_second_instance(app, message); });

    const int code = QApplication::exec();
    // However the loop ended, nobody is answered any more; a request already queued is only
    // remembered: the window is about to go.
    instance.stop();
    show_requests->attach(nullptr, {});
    page->setWebChannel(nullptr);
    window.reset();
    page.reset();
    profile.reset();
    return code;
}

}  // namespace
}  // namespace corvane::app::desktop

extern "C" __attribute__((visibility("default"))) int corvane_desktop_main(int argc, char** argv) {
    return corvane::app::desktop::run(argc, argv);
}
