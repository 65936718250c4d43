/*
 * Tests private_runtime_env, which returns the environment settings to change. It returns none
 * when XDG_RUNTIME_DIR names a 0700 folder. Otherwise it points XDG_RUNTIME_DIR at a 0700 folder
 * named runtime-<euid> under the given tmp, or at a name with that prefix and a dash when that
 * path is taken by something unusable. The display and bus sockets the session kept in its old
 * folder are then given as full paths. Each test builds a Scene in a fresh temporary folder.
 */
#include "corvane/app/runtime_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "corvane/test_support/fake_env.h"
#include "corvane/test_support/files.h"
#include "corvane/test_support/other_user.h"
#include "corvane/test_support/temp_dir.h"

namespace corvane::app {
namespace {

namespace fs = std::filesystem;
using test_support::fake_env;
using test_support::file_mode;

struct Scene {
    test_support::TempDir dir;
    fs::path tmp = dir / "tmp";  // stands for /tmp
    fs::path session = dir / "session";
    // The expected folder for this effective user, e.g. tmp/runtime-1000 for euid 1000.
    std::string ours = (tmp / ("runtime-" + std::to_string(::geteuid()))).string();

    Scene() {
        fs::create_directory(tmp);
        fs::create_directory(session);
    }

    // Returns the value set for name, or the marker "(not set)" when private_runtime_env left it
    // alone.
    std::string value(const std::vector<EnvSetting>& settings, const std::string& name) const {
        for (const EnvSetting& s : settings) {
            if (s.name == name) return s.value;
        }
        return "(not set)";
    }
};

TEST(PrivateRuntimeEnv, ASessionsOwnPrivateFolderIsKept) {
    Scene scene;
    ::chmod(scene.session.c_str(), 0700);
    EXPECT_TRUE(
        private_runtime_env(fake_env({{"XDG_RUNTIME_DIR", scene.session.string()}}), scene.tmp)
            .empty());
    // A kept folder means nothing is made under tmp either.
    EXPECT_FALSE(fs::exists(scene.ours));
}

TEST(PrivateRuntimeEnv, AnyOtherFolderGivesQtAPrivateOneOfTheUsers) {
    Scene scene;
    ::chmod(scene.session.c_str(), 0700);
    fs::create_directory_symlink(scene.session, scene.dir / "link");
    fs::create_directory(scene.dir / "open");
    ::chmod((scene.dir / "open").c_str(), 0755);
    const std::map<std::string, std::map<std::string, std::string>> rows = {
        {"unset", {}},
        {"empty", {{"XDG_RUNTIME_DIR", ""}}},
        {"relative", {{"XDG_RUNTIME_DIR", "session"}}},
        {"a link to a private folder", {{"XDG_RUNTIME_DIR", (scene.dir / "link").string()}}},
        {"open to others", {{"XDG_RUNTIME_DIR", (scene.dir / "open").string()}}},
        {"missing", {{"XDG_RUNTIME_DIR", (scene.dir / "missing").string()}}},
    };
    // The rows share one Scene. Every row after the first finds ours already made and must still
    // be given that same path, at 0700.
    for (const auto& [name, vars] : rows) {
        SCOPED_TRACE(name);
        const auto settings = private_runtime_env(fake_env(vars), scene.tmp);
        EXPECT_EQ(scene.value(settings, "XDG_RUNTIME_DIR"), scene.ours);
        // symlink_status makes a link at that name fail the check, so it must be a real folder.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(scene.ours)));
        EXPECT_EQ(file_mode(scene.ours), 0700u);
    }
}

TEST(PrivateRuntimeEnv, WhatTheSessionKeptInItsFolderStaysReachable) {
    Scene scene;
    ::chmod(scene.session.c_str(), 0755);
    // The 0755 session folder is rejected, yet the bus socket inside it must still be found.
    ASSERT_TRUE(test_support::bind_socket_file(scene.session / "bus"));
    const std::string bus = "unix:path=" + (scene.session / "bus").string();
    {
        const auto settings =
            private_runtime_env(fake_env({{"XDG_RUNTIME_DIR", scene.session.string()},
                                          {"WAYLAND_DISPLAY", "wayland-1"}}),
                                scene.tmp);
        // A bare WAYLAND_DISPLAY name is resolved against the old folder. An unset bus address is
        // given as the socket found there.
        EXPECT_EQ(scene.value(settings, "WAYLAND_DISPLAY"), (scene.session / "wayland-1").string());
        // The scratch folder's name has nothing the address would have to escape.
        EXPECT_EQ(scene.value(settings, "DBUS_SESSION_BUS_ADDRESS"), bus);
    }
    {
        // Given as they are: nothing to change.
        const auto settings = private_runtime_env(
            fake_env({{"XDG_RUNTIME_DIR", scene.session.string()},
                      {"WAYLAND_DISPLAY", "/run/other/wayland-0"},
                      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/other/bus"}}),
            scene.tmp);
        EXPECT_EQ(scene.value(settings, "WAYLAND_DISPLAY"), "(not set)");
        EXPECT_EQ(scene.value(settings, "DBUS_SESSION_BUS_ADDRESS"), "(not set)");
    }
}

TEST(PrivateRuntimeEnv, TheUsersFolderIsNarrowedAndAnotherUsersNameAvoided) {
    {
        Scene scene;
        // An existing folder of ours is reused at the same path, with its mode narrowed to 0700.
        fs::create_directory(scene.ours);
        ::chmod(scene.ours.c_str(), 0755);  // made under another umask, or changed since
        const auto settings = private_runtime_env(fake_env({}), scene.tmp);
        EXPECT_EQ(scene.value(settings, "XDG_RUNTIME_DIR"), scene.ours);
        EXPECT_EQ(file_mode(scene.ours), 0700u);
    }
    {
        // Something else at the name: a file, or a link planted there.
        Scene scene;
        fs::create_directory_symlink(scene.session, scene.ours);
        const auto settings = private_runtime_env(fake_env({}), scene.tmp);
        const std::string dir = scene.value(settings, "XDG_RUNTIME_DIR");
        // rfind from position 0 is a prefix test: the new name must start with ours followed by a
        // dash.
        EXPECT_EQ(dir.rfind(scene.ours + "-", 0), 0u) << dir;
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir)));
        EXPECT_EQ(file_mode(dir), 0700u);
        EXPECT_TRUE(fs::is_symlink(scene.ours)) << "what was there is left alone";
    }
    // Only root can hand the folder to another user, so this case runs only under root.
    if (::geteuid() == 0) {
        Scene scene;
        fs::create_directory(scene.ours);
        ::chmod(scene.ours.c_str(), 0700);
        ASSERT_EQ(::chown(scene.ours.c_str(), test_support::kOtherUser, test_support::kOtherUser),
                  0);
        const std::string dir =
            scene.value(private_runtime_env(fake_env({}), scene.tmp), "XDG_RUNTIME_DIR");
        // A folder at ours's path that another user owns is not used, even at 0700.
        EXPECT_NE(dir, scene.ours);
        EXPECT_EQ(dir.rfind(scene.ours + "-", 0), 0u) << dir;
    }
}

}  // namespace
}  // namespace corvane::app
