#include "corvane/app/autostart.h"

#include <sys/types.h>

#include <system_error>
#include <utility>

#include "corvane/app/package_info.h"
#include "corvane/core/posix.h"

namespace corvane::app {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kMinimized = "--minimized";

// The entry's program: absolute and present, then free of symbolic links.
Expected<std::string, std::string> canonical_program(const fs::path& program) {
    if (program.empty()) return unexpected(std::string("the program path is unknown"));
    if (!program.is_absolute()) {
        return unexpected("the program path is not absolute: " + program.string());
    }
    std::error_code ec;
    fs::path resolved = fs::canonical(program, ec);
    if (ec) {
        return unexpected(core::posix::os_error_message(
            "the program " + program.string() + " cannot be found", ec));
    }
    return resolved.string();
}

Expected<bool, std::string> entry_exists(const fs::path& entry) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(entry, ec);
    if (status.type() == fs::file_type::not_found) return false;
    if (ec) return unexpected(core::posix::os_error_message("cannot read " + entry.string(), ec));
    return true;
}

// `folder_mode`: the mode of each missing folder on the way to the entry that is created.
Expected<void, std::string> write_entry(core::files::FileSystem& files, const fs::path& entry,
                                        const fs::path& program, EntryFileAutostart::Render render,
                                        mode_t folder_mode) {
    auto resolved = canonical_program(program);
    if (!resolved) return unexpected(std::move(resolved).error());
    if (auto made = files.make_directories(entry.parent_path(), folder_mode); !made) {
        return unexpected(core::posix::os_error_message(
            "cannot create " + entry.parent_path().string(), made.error()));
    }
    // Replaced whole (temporary file, sync, rename), so a crash never leaves a torn entry that
    // the session manager would run half-written.
    if (auto written =
            files.replace_file(entry, render(*resolved), 0644, core::files::ModeRule::Exact);
        !written) {
        return unexpected(
            core::posix::os_error_message("cannot write " + entry.string(), written.error()));
    }
    return {};
}

Expected<void, std::string> remove_entry(core::files::FileSystem& files, const fs::path& entry) {
    if (auto removed = files.remove_file(entry); !removed) {  // a missing entry is success
        return unexpected(
            core::posix::os_error_message("cannot remove " + entry.string(), removed.error()));
    }
    return {};
}

std::string xml_escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

std::string launch_agent_plist(const std::string& program) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n"
        "<dict>\n";
    out += "  <key>Label</key>\n  <string>" + xml_escape(kProductName) + "</string>\n";
    out += "  <key>AssociatedBundleIdentifiers</key>\n  <array/>\n";
    out += "  <key>ProgramArguments</key>\n  <array>\n";
    out += "    <string>" + xml_escape(program) + "</string>\n";
    out += "    <string>" + xml_escape(kMinimized) + "</string>\n";
    out += "  </array>\n";
    out += "  <key>RunAtLoad</key>\n  <true/>\n";
    out += "</dict>\n</plist>\n";
    return out;
}

namespace {

// A string value of a desktop entry: \ \n \t \r escaped, nothing else.
std::string string_value(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

std::string quote_exec_argument(const std::string& argument) {
    // First the quoting rule of Exec (inside double quotes, " ` $ \ take a backslash), then the
    // escaping of string values, which readers undo before they unquote; a lone % would start a
    // field code.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';

    std::string out;
    for (char c : string_value(quoted)) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

std::string xdg_autostart_entry(const std::string& program) {
    std::string out = "[Desktop Entry]\nType=Application\n";
    out += "Name=" + std::string(kProductName) + "\n";
    // The icon and the comment of the installed entry (app/corvane.desktop), so that a session's
    // list of start-up programs shows this one as the menus do.
    out += "Comment=Pair this computer with the cloud console\n";
    out += "Comment[zh_CN]=把这台电脑与云端控制台配对\n";
    out += "Icon=corvane\n";
    // A desktop skips the entry once the program is gone (removed, or the clone it ran from).
    out += "TryExec=" + string_value(program) + "\n";
    out += "Exec=" + quote_exec_argument(program) + " " + std::string(kMinimized) + "\n";
    return out;
}

EntryFileAutostart::EntryFileAutostart(fs::path entry, fs::path program, Render render,
                                       core::files::FileSystem& files)
    : fs_(&files), entry_(std::move(entry)), program_(std::move(program)), render_(render) {}

Expected<bool, std::string> EntryFileAutostart::is_enabled() {
    if (entry_.empty()) return unexpected(std::string("the home folder is unknown"));
    return entry_exists(entry_);
}

Expected<void, std::string> EntryFileAutostart::enable() {
    if (entry_.empty()) return unexpected(std::string("the home folder is unknown"));
    // Missing folders are made 0700, as the base directory rules ask: under a umask of 000 a
    // folder open to everyone would let another user plant an entry that runs at this user's
    // login.
    return write_entry(*fs_, entry_, program_, render_, 0700);
}

Expected<void, std::string> EntryFileAutostart::disable() {
    if (entry_.empty()) return unexpected(std::string("the home folder is unknown"));
    return remove_entry(*fs_, entry_);
}

fs::path launch_agent_path(const fs::path& user_home) {
    if (user_home.empty()) return {};
    return user_home / "Library" / "LaunchAgents" / (std::string(kProductName) + ".plist");
}

fs::path xdg_autostart_path(const fs::path& autostart_dir) {
    if (autostart_dir.empty()) return {};
    return autostart_dir / (std::string(kProductName) + ".desktop");
}

fs::path xdg_autostart_dir(const shell::Environment& env, const fs::path& home) {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base directory rules say.
    if (auto config = shell::env_text(env, "XDG_CONFIG_HOME");
        config && fs::path(*config).is_absolute()) {
        return fs::path(*config) / "autostart";
    }
    if (home.empty()) return {};
    return home / ".config" / "autostart";
}

}  // namespace corvane::app
