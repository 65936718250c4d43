/*
 * Tests minimized_flag and setup_app. setup_app runs against FakeSetupHost, whose menu and tray
 * calls share one journal with the fake application's windows and start-at-login service. It also
 * runs against a RuntimeFixture, whose log shows what startup wrote. The tests check the order of
 * every host call, the log lines, the shell-state file and the stored AppState. They then check
 * how a missing tray, a failing start-at-login service and a refused menu or tray change these.
 */
#include "corvane/app/setup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "corvane/app/app_state.h"
#include "corvane/test_support/fake_env.h"
#include "fakes.h"
#include "runtime_fixture.h"

namespace corvane::app {
namespace {

using test_support::fake_env;
using test_support::FakeApplication;
using test_support::Journal;
using test_support::RuntimeFixture;
using Lines = std::vector<std::string>;

// Only an argument exactly equal to --minimized counts, at any position including the first.
// Prefix, suffix, case and spacing variants do not count, and an empty list is not minimized.
TEST(MinimizedFlag, WholeArgumentAnywhereIncludingTheProgramPath) {
    struct Row {
        std::vector<std::string> args;
        bool minimized;
    };
    const std::vector<Row> rows = {
        {{"corvane"}, false},
        {{"corvane", "--minimized"}, true},
        {{"--minimized"}, true},
        {{"corvane", "x", "--minimized", "y"}, true},
        {{"corvane", "--minimized=1"}, false},
        {{"corvane", "--Minimized"}, false},
        {{"corvane", " --minimized"}, false},
        {{"corvane", "-minimized"}, false},
        {{}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.args));
        EXPECT_EQ(minimized_flag(row.args), row.minimized);
    }
}

// Records what setup asks of the shell, in the same journal as the application's windows and its
// start-at-login service, so the order across all of them is visible.
class FakeSetupHost : public SetupHost {
  public:
    Application& app() override { return application; }
    void store_state(std::shared_ptr<AppState> state) override {
        journal().push_back("store_state");
        stored = std::move(state);
    }
    Expected<void, std::string> create_menu_item(const MenuItemSpec& item) override {
        journal().push_back("menu_item " + item.id + " " + item.text +
                            (item.enabled ? "" : " disabled"));
        // refuse names the call that fails. The call is journaled first, so the journal ends at
        // the refused step.
        if (refuse == "menu_item") return unexpected(std::string("menu item refused"));
        return {};
    }
    Expected<void, std::string> create_menu() override {
        journal().push_back("menu");
        if (refuse == "menu") return unexpected(std::string("menu refused"));
        return {};
    }
    Expected<void, std::string> build_tray_icon(const TrayIconSpec& spec) override {
        journal().push_back("tray " + spec.tooltip + (spec.icon_as_template ? " template" : ""));
        // The spec is kept before the refusal check, so tests can call the handlers setup gave the
        // tray.
        tray = spec;
        if (refuse == "tray") return unexpected(std::string("tray refused"));
        return {};
    }

    Journal& journal() { return application.journal; }

    FakeApplication application;
    std::shared_ptr<AppState> stored;
    TrayIconSpec tray;
    std::string refuse;
};

class Setup : public testing::Test {
  protected:
    // Every Setup test starts with one window labelled main and an environment with no variables,
    // which gives the English menu texts.
    Setup() {
        host.application.add_window("main");
        startup.assemble = [this] {
            host.journal().push_back("assemble");
            return rt.assembled();
        };
        // Checks that setup hands the web server the same home, web state and environment that
        // assemble returned.
        startup.start_web = [this](const shell::runtime::Assembled& started) {
            EXPECT_EQ(started.home, rt.home.path());
            EXPECT_EQ(started.web, rt.web);
            EXPECT_EQ(started.env, rt.env);
            host.journal().push_back("start_web " + std::to_string(started.port));
        };
        startup.env = fake_env({});
    }

    RuntimeFixture rt;
    FakeSetupHost host;
    Startup startup;
};

TEST_F(Setup, FirstRunInOrderShowsTheWindow) {
    ASSERT_TRUE(setup_app(false, host, startup).has_value());
    // On a first run, start-at-login is enabled before the web starts. The menu and tray are
    // built, and only then is the window shown.
    EXPECT_EQ(host.journal(),
              (Journal{"assemble", "autostart.enable", "start_web 17654", "store_state",
                       "menu_item open Open Corvane", "menu_item quit Quit", "menu",
                       "tray Corvane template", "unminimize", "show", "set_focus"}));
    EXPECT_EQ(rt.log(),
              (Lines{"start mode=gui minimized=false", "autostart init EnabledOnFirstRun"}));
    // The first run records that the start-at-login decision was made.
    EXPECT_EQ(test_support::read_text(rt.home.path() / "shell-state.json"),
              "{\n  \"autostart_decided\": true\n}");
    ASSERT_NE(host.stored, nullptr);
    EXPECT_EQ(host.stored->rt.home, rt.home.path());
    EXPECT_TRUE(host.stored->settings.lock()->autostart_decided);
}

TEST_F(Setup, LaterMinimizedRunLeavesStartAtLoginAndShowsNothing) {
    // A saved autostart_decided of true marks a later run. Setup only asks is_enabled and logs
    // LeftAsIs with its answer, without enabling.
    ASSERT_TRUE(
        shell::settings::ShellSettings{true}.save(rt.home.path(), rt.env->files()).has_value());
    host.application.autostart_service.enabled = false;  // the user switched it off
    // LANG zh_CN picks the Chinese menu texts, while the tray tooltip stays Corvane.
    startup.env = fake_env({{"LANG", "zh_CN.UTF-8"}});
    ASSERT_TRUE(setup_app(true, host, startup).has_value());
    // With a minimized start and a tray, nothing is done to the window after the tray is built.
    EXPECT_EQ(host.journal(), (Journal{"assemble", "autostart.is_enabled", "start_web 17654",
                                       "store_state", "menu_item open 打开主窗口",
                                       "menu_item quit 退出", "menu", "tray Corvane template"}));
    EXPECT_EQ(rt.log(), (Lines{"start mode=gui minimized=true", "autostart init LeftAsIs(false)"}));
}

// Without a tray the window must stay reachable: a minimized start puts it in the task bar, and the
// log says that the program runs without a tray.
TEST_F(Setup, WithoutATrayTheWindowStartsInTheTaskBar) {
    struct Row {
        bool tray;
        bool minimized;
        Journal window;
        bool logs_no_tray;
    };
    const std::vector<Row> rows = {
        {true, false, {"unminimize", "show", "set_focus"}, false},
        {true, true, {}, false},
        {false, false, {"unminimize", "show", "set_focus"}, true},
        {false, true, {"minimize"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.tray ? "tray" : "no tray") +
                     (row.minimized ? ", --minimized" : ""));
        // Each row gets its own fixture and host so journals and logs do not mix. s copies startup
        // but swaps the two hooks that capture rt.
        RuntimeFixture fresh;
        FakeSetupHost h;
        h.application.add_window("main");
        h.application.tray = row.tray;
        Startup s = startup;
        s.assemble = [&] { return fresh.assembled(); };
        s.start_web = [](auto&&...) {};
        ASSERT_TRUE(setup_app(row.minimized, h, s).has_value());
        const auto tray_built =
            std::find(h.journal().begin(), h.journal().end(), std::string("tray Corvane template"));
        ASSERT_NE(tray_built, h.journal().end());
        // Only the window calls after the tray is built are compared: none for a minimized start
        // with a tray, and minimize for one without a tray.
        EXPECT_EQ(Journal(tray_built + 1, h.journal().end()), row.window);
        const Lines log = fresh.log();
        EXPECT_EQ(
            std::count(log.begin(), log.end(), "tray unavailable: closing the window minimizes it"),
            row.logs_no_tray ? 1 : 0);
    }
}

TEST_F(Setup, StartAtLoginFailureIsLoggedAndStartUpGoesOn) {
    // Makes enable fail while is_enabled still works.
    host.application.autostart_service.change_error = "cannot write the entry";
    ASSERT_TRUE(setup_app(false, host, startup).has_value());
    EXPECT_EQ(rt.log(), (Lines{"start mode=gui minimized=false",
                               "autostart init failed: cannot write the entry"}));
    // With enable failing, nothing is saved and autostart_decided stays false.
    EXPECT_FALSE(std::filesystem::exists(rt.home.path() / "shell-state.json"));
    ASSERT_NE(host.stored, nullptr);
    EXPECT_FALSE(host.stored->settings.lock()->autostart_decided);
    // The window is still shown, with set_focus as the last call.
    EXPECT_EQ(host.journal().back(), "set_focus");
}

TEST_F(Setup, ShellRefusalEndsSetupWithItsError) {
    struct Row {
        const char* refuse;
        const char* error;
        const char* last;
    };
    const std::vector<Row> rows = {
        {"menu_item", "menu item refused", "menu_item open Open Corvane"},
        {"menu", "menu refused", "menu"},
        {"tray", "tray refused", "tray Corvane template"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.refuse);
        RuntimeFixture fresh;
        FakeSetupHost refusing;
        refusing.application.add_window("main");
        refusing.refuse = row.refuse;
        Startup s = startup;
        s.assemble = [&] { return fresh.assembled(); };
        s.start_web = [](auto&&...) {};
        auto result = setup_app(false, refusing, s);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), row.error);
        EXPECT_EQ(refusing.journal().back(), row.last);  // nothing after, the window stays hidden
    }
}

// After a minimized start the journal is cleared, so only the handlers' calls remain. The quit
// item exits with 0. A left-button release on the tray, with the window neither minimized nor
// visible, asks both queries and then shows and focuses it, with no unminimize.
TEST_F(Setup, TrayHandlersAreTheTrayAndMenuHandlers) {
    ASSERT_TRUE(setup_app(true, host, startup).has_value());
    host.journal().clear();
    host.tray.on_menu(host.application, MenuEvent{"quit"});
    EXPECT_EQ(host.application.exit_code, 0);
    host.tray.on_tray(host.application, {TrayEventKind::Click, MouseButton::Left, ButtonState::Up});
    EXPECT_EQ(host.journal(),
              (Journal{"exit 0", "is_minimized", "is_visible", "show", "set_focus"}));
}

}  // namespace
}  // namespace corvane::app
