// Bad environment values at every variable the program reads: values that are not UTF-8 (which
// count as unset), huge values, empty values (which count as set). Each case starts the real
// program and checks where its home went, which port it took, and that it serves or ends as the
// rules say, never by a crash.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "corvane/test_support/program.h"

namespace corvane::robustness {

using namespace test_support;
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t kDefaultPort = 17654;
// Large, but below the kernel's limit for one environment string (128 KiB).
constexpr std::size_t kHuge = 100000;
const std::string kNotUtf8 = "\xff\xfe\xc0\x80";

// Where the case's directories lie: `dir` holds `cwd` (the program's working directory) and
// `user` (the HOME the program is given).
struct Layout {
    fs::path dir;
    fs::path cwd() const { return dir / "cwd"; }
    fs::path user() const { return dir / "user"; }
};

enum class Outcome {
    Serves,       // listens on the port it was given, with its home at `home`
    DefaultPort,  // falls back to 17654 (held by the test if it can, so the bind fails)
    NotHeadless,  // does not take the headless mode at all
};

struct EnvCase {
    std::string name;
    // The variables that differ from a good headless start on a free port in dir/home.
    std::function<Environment(const Layout&, std::uint16_t port)> env;
    Outcome outcome;
    // Serves: the home directory the program must have chosen (its log lands there).
    std::function<fs::path(const Layout&)> home;
    // Serves: the reply status of unbinding, which owes an error when credential.json cannot be
    // deleted.
    int unbind_status = 200;
    std::string unbind_error = {};  // the error text's system part, for 500
    friend void PrintTo(const EnvCase& c, std::ostream* out) { *out << c.name; }
};

fs::path in_home(const Layout& l) {
    return l.dir / "home";
}

std::vector<EnvCase> cases() {
    const auto with = [](std::string name, std::string value) {
        return [name, value](const Layout&, std::uint16_t) { return Environment{{name, value}}; };
    };
    return {
        {"home_not_utf8",
         [](const Layout& l, std::uint16_t) {
             return Environment{{"CORVANE_HOME", l.dir.string() + "/" + kNotUtf8}};
         },
         Outcome::Serves, [](const Layout& l) { return l.user() / "corvane"; }},
        {"home_empty", with("CORVANE_HOME", ""), Outcome::Serves,
         [](const Layout& l) { return l.cwd(); }},
        {"home_huge", with("CORVANE_HOME", std::string(kHuge, 'h')), Outcome::Serves,
         [](const Layout&) { return fs::path(); }, 500, "File name too long (os error 36)"},
        {"home_is_a_file",
         [](const Layout& l, std::uint16_t) {
             std::ofstream(l.dir / "plain-file") << "x";
             return Environment{{"CORVANE_HOME", (l.dir / "plain-file").string()}};
         },
         Outcome::Serves, [](const Layout&) { return fs::path(); }, 500,
         "Not a directory (os error 20)"},
        {"port_not_utf8", with("CORVANE_PORT", "80" + kNotUtf8), Outcome::DefaultPort, in_home},
        {"port_empty", with("CORVANE_PORT", ""), Outcome::DefaultPort, in_home},
        {"port_huge", with("CORVANE_PORT", std::string(kHuge, '9')), Outcome::DefaultPort, in_home},
        {"port_wraps_16_bits",
         [](const Layout&, std::uint16_t port) {
             return Environment{{"CORVANE_PORT", std::to_string(65536u + port)}};
         },
         Outcome::DefaultPort, in_home},
        {"port_wraps_64_bits",
         [](const Layout&, std::uint16_t port) {
             // 2^64 + port: a reader that wraps would bind the free port.
             const std::string value = "18446744073709" + std::to_string(551616u + port);
             return Environment{{"CORVANE_PORT", value}};
         },
         Outcome::DefaultPort, in_home},
        {"port_huge_leading_zeros",
         [](const Layout&, std::uint16_t port) {
             return Environment{{"CORVANE_PORT", std::string(kHuge, '0') + std::to_string(port)}};
         },
         Outcome::Serves, in_home},
        {"device_not_utf8", with("COMPUTERNAME", kNotUtf8), Outcome::Serves, in_home},
        {"device_huge", with("COMPUTERNAME", std::string(kHuge, 'd')), Outcome::Serves, in_home},
        {"device_empty", with("COMPUTERNAME", ""), Outcome::Serves, in_home},
        {"headless_not_utf8", with("CORVANE_HEADLESS", "1" + kNotUtf8), Outcome::NotHeadless,
         in_home},
        {"headless_huge", with("CORVANE_HEADLESS", std::string(kHuge, '1')), Outcome::NotHeadless,
         in_home},
        {"headless_empty", with("CORVANE_HEADLESS", ""), Outcome::NotHeadless, in_home},
        {"headless_with_line_feed", with("CORVANE_HEADLESS", "1\n"), Outcome::NotHeadless, in_home},
    };
}

// Holds 127.0.0.1:17654 for the test (when nobody else does), so that a program falling back to
// the default port meets a port in use.
class DefaultPortHolder {
  public:
    DefaultPortHolder() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(kDefaultPort);
        if (::bind(fd_.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            ::listen(fd_.get(), 1);
        }
    }

  private:
    core::posix::UniqueFd fd_;
};

class EnvFaults : public testing::TestWithParam<EnvCase> {};

TEST_P(EnvFaults, ChoosesAsTheRulesSayAndNeverCrashes) {
    const EnvCase& c = GetParam();
    const TempDir dir;
    const Layout layout{dir.path()};
    fs::create_directories(layout.cwd());
    fs::create_directories(layout.user());
    const std::uint16_t port = free_port();

    Environment env{{"CORVANE_HEADLESS", "1"},
                    {"CORVANE_HOME", in_home(layout).string()},
                    {"CORVANE_PORT", std::to_string(port)},
                    {"HOME", layout.user().string()},
                    {"HOSTNAME", "test-host"}};
    for (auto& [name, value] : c.env(layout, port)) {
        env[name] = value;
    }
    std::optional<DefaultPortHolder> holder;
    if (c.outcome == Outcome::DefaultPort) {
        holder.emplace();
    }
    // The desktop program's single-instance files have fixed names in /tmp: give it the test's own.
    fs::path private_tmp;
    if (c.outcome == Outcome::NotHeadless) {
        if (!private_tmp_supported()) {
            GTEST_SKIP()
                << "the desktop program would write into the real /tmp: this system gives the "
                   "test no mount namespace for a private one";
        }
        private_tmp = dir.path() / "tmp";
        fs::create_directories(private_tmp);
    }
    Program program(env, layout.cwd(), {}, private_tmp);

    switch (c.outcome) {
        case Outcome::Serves: {
            ASSERT_TRUE(program.read_line(30s).has_value()) << program.stderr_text();
            const auto second = program.read_line(30s);
            ASSERT_TRUE(second.has_value()) << program.stderr_text();
            EXPECT_NE(second->find("http://127.0.0.1:" + std::to_string(port) + "/"),
                      std::string::npos)
                << *second;
            EXPECT_EQ(http_exchange(port, request("GET", "/api/local/status", port)).status, 200);
            EXPECT_EQ(http_exchange(port, request("POST", "/api/local/pairing/begin", port)).status,
                      200);
            const Exchange unbind = http_exchange(port, request("POST", "/api/local/unbind", port));
            EXPECT_EQ(unbind.status, c.unbind_status) << unbind.body.substr(0, 200);
            if (c.unbind_status == 500) {
                EXPECT_EQ(unbind.body.rfind(R"({"error":"store error: remove )", 0), 0u)
                    << unbind.body.substr(0, 200);
                EXPECT_NE(unbind.body.find(c.unbind_error + R"(","ok":false})"), std::string::npos)
                    << unbind.body.substr(unbind.body.size() > 200 ? unbind.body.size() - 200 : 0);
            }
            const fs::path home = c.home(layout);
            if (!home.empty()) {
                std::ifstream log(home / "logs" / "corvane.log");
                std::string text((std::istreambuf_iterator<char>(log)),
                                 std::istreambuf_iterator<char>());
                EXPECT_NE(text.find(" start mode=headless\n"), std::string::npos)
                    << "no log in " << home;
            }
            EXPECT_TRUE(program.running()) << program.stderr_text();
            break;
        }
        case Outcome::DefaultPort: {
            const auto first = program.read_line(30s);
            ASSERT_TRUE(first.has_value()) << program.stderr_text();
            EXPECT_EQ(first->rfind("corvane 0.2.0 starting (", 0), 0u) << *first;
            // Usually the port is held here and the bind fails; a test running beside this one may
            // have held it a moment ago and let go, and then the program listens on it.
            if (const auto second = program.read_line(30s)) {
                EXPECT_NE(second->find("http://127.0.0.1:17654/"), std::string::npos) << *second;
                break;
            }
            const auto status = program.wait_exit(30s);
            ASSERT_TRUE(status.has_value()) << "still running without a second banner";
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1)
                << "wait status " << *status;
            EXPECT_NE(program.stderr_text().find("bind loopback"), std::string::npos)
                << program.stderr_text();
            break;
        }
        case Outcome::NotHeadless: {
            // The desktop program runs instead. Without a display it cannot open its window and
            // ends; either way it never prints the headless banner or serves the port.
            EXPECT_FALSE(program.read_line(3s).has_value());
            EXPECT_FALSE(
                http_exchange(port, request("GET", "/api/local/status", port), 2s).connected);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Environment, EnvFaults, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<EnvCase>& info) {
                             return info.param.name;
                         });

}  // namespace
}  // namespace corvane::robustness
