// Bad files at every path the program reads or writes: credential.json, release/latest.json and
// logs/ against the real headless program, shell-state.json (which only the desktop program reads)
// through the settings reader and writer. Each fault is binary content, a huge file, a directory
// where a file belongs, or a file that cannot be read; the tests run as root, where permission
// bits stop nothing, so unreadable files are made structurally: a link to /proc/self/mem (every
// read fails), a FIFO with no writer, a link to a device that never ends (/dev/zero) or refuses
// writes (/dev/full), a dangling link, a file where a folder belongs.
//
// Every such file means the default value, silently, and the program starts and serves; only
// unbinding, which must delete credential.json, owes a clear error when it cannot. A file over the
// readers' limit of 1 MiB is not read at all, even under a small address-space limit.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "corvane/shell/settings.h"
#include "corvane/test_support/files.h"
#include "corvane/test_support/program.h"

namespace corvane::robustness {

using namespace test_support;
namespace {

namespace fs = std::filesystem;
namespace settings = shell::settings;

constexpr std::size_t kHuge = 16u << 20;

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
        {"binary", [](const fs::path& p, const std::string&) { write_text(p, binary(4096)); }},
        {"huge_valid",
         [](const fs::path& p, const std::string& valid) {
             write_text(p, std::string(kHuge, ' ') + valid);
         }},
        {"huge_nesting",
         [](const fs::path& p, const std::string&) { write_text(p, std::string(kHuge, '[')); }},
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
             write_text(p.parent_path(), "a file");
         }},
    };
}

// ---- Files of the headless program ----

struct ProgramCase {
    std::string file;   // under the home directory
    std::string valid;  // a good content (huge_valid wraps it in white space)
    Fault fault;
    friend void PrintTo(const ProgramCase& c, std::ostream* out) {
        *out << c.file << " " << c.fault.name;
    }
};

std::vector<ProgramCase> program_cases() {
    std::vector<ProgramCase> cases;
    for (const Fault& fault : faults()) {
        if (fault.name == "parent_is_a_file") {
            cases.push_back({"release/latest.json", "", fault});  // the folder release is a file
            continue;
        }
        cases.push_back({"credential.json",
                         R"({"credential":{"link_id":"L","token":"T"},"session":{}})", fault});
        cases.push_back({"release/latest.json",
                         R"({"version":"0.3.0","min_supported_version":"0.1.0","platforms":{}})",
                         fault});
    }
    for (const auto& [name, make] :
         std::vector<std::pair<std::string, std::function<void(const fs::path&)>>>{
             {"logs_is_a_file", [](const fs::path& home) { write_text(home / "logs", "a file"); }},
             {"log_is_a_directory",
              [](const fs::path& home) { fs::create_directories(home / "logs" / "corvane.log"); }},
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
        cases.push_back(
            {"logs/corvane.log", "", {name, [make = make](const fs::path& p, const std::string&) {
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
    // No case here leaves a file the program may use: even the huge but valid one is over the
    // size limit of the readers.
    const bool valid = false;
    const bool credential = c.file == "credential.json";
    const bool manifest = c.file == "release/latest.json";

    Headless headless(home);
    const std::uint16_t port = headless.port;
    EXPECT_EQ(
        headless.banner[0],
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
        EXPECT_EQ(unbind.body, R"({"error":"store error: remove )" +
                                   (home / "credential.json").string() +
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
                             std::string file =
                                 info.param.file.substr(info.param.file.rfind('/') + 1);
                             file = file.substr(0, file.find('.'));
                             return file + "_" + info.param.fault.name;
                         });

// ---- Files far larger than the program ever writes, under an address-space limit ----

struct OversizeCase {
    std::string file;
    std::string valid;   // a good content, padded with white space to `size`
    std::uint64_t size;  // beyond the first megabyte the file is sparse
    std::string name;
    friend void PrintTo(const OversizeCase& c, std::ostream* out) {
        *out << c.file << " " << c.name;
    }
};

std::vector<OversizeCase> oversize_cases() {
    const std::pair<std::string, std::string> files[] = {
        {"credential.json", R"({"credential":{"link_id":"L","token":"T"},"session":{}})"},
        {"release/latest.json",
         R"({"version":"0.3.0","min_supported_version":"0.1.0","platforms":{}})"},
    };
    std::vector<OversizeCase> cases;
    for (const auto& [file, valid] : files) {
        cases.push_back({file, valid, (1u << 20) + 1, "just_over"});
        cases.push_back({file, valid, std::uint64_t{4} << 30, "four_gib"});
    }
    return cases;
}

class OversizeFiles : public testing::TestWithParam<OversizeCase> {};

TEST_P(OversizeFiles, StartServesAndLeaveTheFileAsItWas) {
    const OversizeCase& c = GetParam();
    const TempDir dir;
    const fs::path home = dir.path() / "home";
    const fs::path path = home / c.file;
    // The first mebibyte is real: the good content, then white space, so that a reader without a
    // limit would find a valid record; the rest is a hole that reads as zero bytes.
    const std::string head = c.valid + std::string((1u << 20) + 1 - c.valid.size(), ' ');
    write_text(path, head);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.size)), 0);

    std::vector<std::string> launcher;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers reserve far more address space than this; without them 2 GiB is plenty for
    // the program and far too little for reading the largest file whole.
    launcher = {"/usr/bin/prlimit", "--as=" + std::to_string(std::uint64_t{2} << 30)};
    if (!fs::exists(launcher[0])) GTEST_SKIP() << "prlimit (util-linux) is not installed";
#endif
    Headless headless(home, {}, launcher);
    EXPECT_EQ(headless.banner[0], "corvane 0.2.0 starting (paired=false, update=None)");
    const std::uint16_t port = headless.port;
    const Exchange status = http_exchange(port, request("GET", "/api/local/status", port));
    ASSERT_EQ(status.status, 200) << status.reply;
    EXPECT_NE(status.body.find(R"("link_id":null,"paired":false)"), std::string::npos)
        << status.body;
    EXPECT_NE(status.body.find(R"("update_verdict":"not_checked")"), std::string::npos)
        << status.body;
    EXPECT_TRUE(headless.program->running()) << headless.program->stderr_text();

    EXPECT_EQ(fs::file_size(path), c.size);
    std::ifstream in(path, std::ios::binary);
    std::string first(head.size(), '\0');
    in.read(first.data(), static_cast<std::streamsize>(first.size()));
    EXPECT_TRUE(first == head) << "the start of the file changed";
}

INSTANTIATE_TEST_SUITE_P(Files, OversizeFiles, testing::ValuesIn(oversize_cases()),
                         [](const testing::TestParamInfo<OversizeCase>& info) {
                             std::string file =
                                 info.param.file.substr(info.param.file.rfind('/') + 1);
                             return file.substr(0, file.find('.')) + "_" + info.param.name;
                         });

// ---- Leftovers of a credential write that was killed before its rename ----

// Every regular file under `root` whose bytes contain `needle`.
std::vector<fs::path> files_holding(const fs::path& root, const std::string& needle) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && read_text(entry.path()).find(needle) != std::string::npos) {
            found.push_back(entry.path());
        }
    }
    return found;
}

TEST(CredentialLeftovers, AfterUnbindNoFileUnderTheHomeHoldsTheToken) {
    const TempDir dir;
    const fs::path home = dir.path() / "home";
    const std::string token = "token-that-must-not-stay-on-disk";
    const std::string text =
        R"({"credential":{"link_id":"L","token":")" + token + R"("},"session":{}})";
    write_text(home / "credential.json", text);
    write_text(home / ".credential.json.tmp-4000001-0", text);  // left by an earlier run

    Headless headless(home);
    EXPECT_EQ(headless.banner[0], "corvane 0.2.0 starting (paired=true, update=None)");
    // Left by a writer killed while this run was up (another process on the same home).
    write_text(home / ".credential.json.tmp-4000002-3", text);

    const std::uint16_t port = headless.port;
    const Exchange unbind = http_exchange(port, request("POST", "/api/local/unbind", port));
    ASSERT_EQ(unbind.status, 200) << unbind.reply;
    EXPECT_EQ(files_holding(home, token), std::vector<fs::path>{});
}

// ---- shell-state.json through the settings reader and writer ----

class SettingsFileFaults : public testing::TestWithParam<Fault> {};

TEST_P(SettingsFileFaults, LoadsTheDefaultAndSavesOrSaysWhy) {
    const Fault& fault = GetParam();
    const TempDir dir;
    const fs::path home = dir.path() / "home";
    fs::create_directories(home);
    const fs::path file = home / "shell-state.json";
    fault.make(file, "{\"autostart_decided\": true}");

    // Over the size limit, the huge but valid file is not read either.
    EXPECT_FALSE(
        settings::ShellSettings::load(home, core::files::posix_file_system()).autostart_decided);

    // Saving replaces whatever is there with a regular file, or reports the system's error text
    // and leaves it as it was. A link to a regular file or to nothing stays a link and its target
    // is replaced; a link to a device is replaced itself, never the device.
    const settings::ShellSettings decided{true};
    const auto saved = decided.save(home, core::files::posix_file_system());
    if (fault.name == "directory") {
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error(), "Is a directory (os error 21)");
        EXPECT_TRUE(fs::is_directory(file));
    } else if (fault.name == "parent_is_a_file") {
        ASSERT_FALSE(saved.has_value());
        EXPECT_FALSE(saved.error().empty());
    } else if (fault.name == "unreadable") {
        // The link names a file in /proc, where no temporary file can be made.
        ASSERT_FALSE(saved.has_value());
        EXPECT_NE(saved.error().find("(os error "), std::string::npos) << saved.error();
        EXPECT_EQ(fs::read_symlink(file), "/proc/self/mem");
    } else if (fault.name == "dangling_link") {
        ASSERT_TRUE(saved.has_value()) << saved.error();
        EXPECT_TRUE(fs::is_symlink(file));
        EXPECT_EQ(read_text(home / "nowhere"), decided.file_text());
        EXPECT_TRUE(settings::ShellSettings::load(home, core::files::posix_file_system())
                        .autostart_decided);
    } else {
        ASSERT_TRUE(saved.has_value()) << saved.error();
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(read_text(file), decided.file_text());
        EXPECT_TRUE(settings::ShellSettings::load(home, core::files::posix_file_system())
                        .autostart_decided);
    }
    struct stat zero {};
    ASSERT_EQ(::stat("/dev/zero", &zero), 0);
    EXPECT_TRUE(S_ISCHR(zero.st_mode)) << "the device must never be replaced";
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsFileFaults, testing::ValuesIn(faults()),
                         [](const testing::TestParamInfo<Fault>& info) { return info.param.name; });

}  // namespace
}  // namespace corvane::robustness
