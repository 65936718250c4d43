// Bad files at every path the program reads or writes: credential.json, release/latest.json and
// logs/ against the real headless program, shell-state.json (which only the desktop program reads)
// through the settings reader and writer. Each fault is binary content, a huge file, a directory
// where a file belongs, or a file that cannot be read; the tests run as root, where permission
// bits stop nothing, so unreadable files are made structurally: a link to /proc/self/mem (every
// read fails), a FIFO with no writer, a link to a device that never ends (/dev/zero) or refuses
// writes (/dev/full), a dangling link, a file where a folder belongs.
//
// Every such file means the default value, silently, and the program starts and serves; only
// unbinding, which must delete credential.json, owes a clear error when it cannot.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corvane/shell/settings.h"
#include "program.h"

namespace corvane::robustness {
namespace {

namespace fs = std::filesystem;
namespace settings = shell::settings;

constexpr std::size_t kHuge = 16u << 20;

void write_bytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string binary(std::size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) {
        byte = static_cast<char>(random());
    }
    return bytes;
}

// The ways a file at `path` can be bad, whatever file it is. `valid` is a good content of that
// file, for the huge-but-valid case.
struct Fault {
    std::string name;
    std::function<void(const fs::path& path, const std::string& valid)> make;
    friend void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }
};

std::vector<Fault> faults() {
    return {
        {"binary", [](const fs::path& p, const std::string&) { write_bytes(p, binary(4096)); }},
        {"huge_valid",
         [](const fs::path& p, const std::string& valid) { write_bytes(p, std::string(kHuge, ' ') + valid); }},
        {"huge_nesting", [](const fs::path& p, const std::string&) { write_bytes(p, std::string(kHuge, '[')); }},
        {"directory", [](const fs::path& p, const std::string&) { fs::create_directories(p); }},
        {"unreadable",
         [](const fs::path& p, const std::string&) {
             fs::create_directories(p.parent_path());
             fs::create_symlink("/proc/self/mem", p);
         }},
        {"fifo",
         [](const fs::path& p, const std::string&) {
             fs::create_directories(p.parent_path());
             ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
         }},
        {"endless",
         [](const fs::path& p, const std::string&) {
             fs::create_directories(p.parent_path());
             fs::create_symlink("/dev/zero", p);
         }},
        {"dangling_link",
         [](const fs::path& p, const std::string&) {
             fs::create_directories(p.parent_path());
             fs::create_symlink(p.parent_path() / "nowhere", p);
         }},
        {"parent_is_a_file",
         [](const fs::path& p, const std::string&) {
             fs::remove_all(p.parent_path());
             write_bytes(p.parent_path(), "a file");
         }},
    };
}

// ---- Files of the headless program ----

struct ProgramCase {
    std::string file;   // under the home directory
    std::string valid;  // a good content (huge_valid wraps it in white space)
    Fault fault;
    friend void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.file << " " << c.fault.name; }
};

std::vector<ProgramCase> program_cases() {
    std::vector<ProgramCase> cases;
    for (const Fault& fault : faults()) {
        if (fault.name == "parent_is_a_file") {
            cases.push_back({"release/latest.json", "", fault});  // the folder release is a file
            continue;
        }
        cases.push_back({"credential.json", R"({"credential":{"link_id":"L","token":"T"},"session":{}})", fault});
        cases.push_back({"release/latest.json",
                         R"({"version":"0.3.0","min_supported_version":"0.1.0","platforms":{}})", fault});
    }
    for (const auto& [name, make] : std::vector<std::pair<std::string, std::function<void(const fs::path&)>>>{
             {"logs_is_a_file", [](const fs::path& home) { write_bytes(home / "logs", "a file"); }},
             {"log_is_a_directory", [](const fs::path& home) { fs::create_directories(home / "logs" / "corvane.log"); }},
             {"log_is_a_fifo",
              [](const fs::path& home) {
                  fs::create_directories(home / "logs");
                  ASSERT_EQ(::mkfifo((home / "logs" / "corvane.log").c_str(), 0600), 0);
              }},
             {"log_device_full",
              [](const fs::path& home) {
                  fs::create_directories(home / "logs");
                  fs::create_symlink("/dev/full", home / "logs" / "corvane.log");
              }},
         }) {
        cases.push_back({"logs/corvane.log", "", {name, [make](const fs::path& p, const std::string&) {
                                                       make(p.parent_path().parent_path());
                                                   }}});
    }
    return cases;
}

class ProgramFileFaults : public testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramFileFaults, StartsWithTheDefaultAndServes) {
    const ProgramCase& c = GetParam();
    const TempDir dir;
    const fs::path home = dir.path() / "home";
    fs::create_directories(home);
    c.fault.make(home / c.file, c.valid);
    const bool valid = c.fault.name == "huge_valid";
    const bool credential = c.file == "credential.json";
    const bool manifest = c.file == "release/latest.json";

    Headless headless(home);
    const std::uint16_t port = headless.port;
    EXPECT_EQ(headless.banner[0],
              std::string("corvane 0.2.0 starting (paired=") + (valid && credential ? "true" : "false") +
                  ", update=" + (valid && manifest ? R"(Some(Available { to: "0.3.0" })))" : "None)"));

    const Exchange status = http_exchange(port, request("GET", "/api/local/status", port));
    ASSERT_EQ(status.status, 200) << status.reply;
    EXPECT_NE(status.body.find(valid && credential ? R"("link_id":"L","paired":true)"
                                                   : R"("link_id":null,"paired":false)"),
              std::string::npos)
        << status.body;
    EXPECT_NE(status.body.find(valid && manifest ? R"("update_verdict":"available")"
                                                 : R"("update_verdict":"not_checked")"),
              std::string::npos)
        << status.body;
    EXPECT_EQ(http_exchange(port, request("POST", "/api/local/pairing/begin", port)).status, 200);

    // Unbinding deletes credential.json, whatever it is, except a directory: that is owed an error.
    const Exchange unbind = http_exchange(port, request("POST", "/api/local/unbind", port));
    if (credential && c.fault.name == "directory") {
        EXPECT_EQ(unbind.status, 500) << unbind.reply;
        EXPECT_EQ(unbind.body, R"({"error":"store error: remove )" + (home / "credential.json").string() +
                                   R"x(: Is a directory (os error 21)","ok":false})x");
    } else {
        EXPECT_EQ(unbind.status, 200) << unbind.reply;
        EXPECT_EQ(unbind.body, R"({"ok":true})");
        if (credential) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(home / "credential.json")));
        }
    }
    EXPECT_TRUE(headless.program->running()) << headless.program->stderr_text();
    // The program stayed within reason while reading what it was given.
    EXPECT_LT(headless.program->resident_kib(), 512u * 1024);
}

INSTANTIATE_TEST_SUITE_P(Files, ProgramFileFaults, testing::ValuesIn(program_cases()),
                         [](const testing::TestParamInfo<ProgramCase>& info) {
                             std::string file = info.param.file.substr(info.param.file.rfind('/') + 1);
                             file = file.substr(0, file.find('.'));
                             return file + "_" + info.param.fault.name;
                         });

// ---- shell-state.json through the settings reader and writer ----

class SettingsFileFaults : public testing::TestWithParam<Fault> {};

TEST_P(SettingsFileFaults, LoadsTheDefaultAndSavesOrSaysWhy) {
    const Fault& fault = GetParam();
    const TempDir dir;
    const fs::path home = dir.path() / "home";
    fs::create_directories(home);
    const fs::path file = home / "shell-state.json";
    fault.make(file, "{\"autostart_decided\": true}");

    EXPECT_EQ(settings::ShellSettings::load(home).autostart_decided, fault.name == "huge_valid");

    // Saving replaces whatever is there with a regular file, or reports the system's error text
    // and leaves it as it was.
    const settings::ShellSettings decided{true};
    const auto saved = decided.save(home);
    if (fault.name == "directory") {
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error(), "Is a directory (os error 21)");
        EXPECT_TRUE(fs::is_directory(file));
    } else if (fault.name == "parent_is_a_file") {
        ASSERT_FALSE(saved.has_value());
        EXPECT_FALSE(saved.error().empty());
    } else {
        ASSERT_TRUE(saved.has_value()) << saved.error();
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(read_bytes(file), decided.file_text());
        EXPECT_TRUE(settings::ShellSettings::load(home).autostart_decided);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsFileFaults, testing::ValuesIn(faults()),
                         [](const testing::TestParamInfo<Fault>& info) { return info.param.name; });

}  // namespace
}  // namespace corvane::robustness
