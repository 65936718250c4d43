// The local HTTP API without a socket: the bytes of the server's one read go through the request
// reader, the loopback rule and the router of a real runtime, assembled once in a temporary home
// directory, exactly as the accept loop hands them over, and the server's reading is compared with
// the independent one of the tests (http_oracle.h).
//
// Beyond "no crash", every reply must be one well-formed response whose Content-Length is the size
// of its body, and a request that fails the loopback rule must get the 403 reply without reaching
// the router.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "corvane/shell/runtime/assemble.h"
#include "corvane/shell/web/http.h"
#include "corvane/shell/web/router.h"
#include "corvane/test_support/fake_env.h"
#include "corvane/test_support/http_oracle.h"
#include "corvane/test_support/temp_dir.h"

namespace runtime = corvane::shell::runtime;
namespace web = corvane::shell::web;

namespace {

using web::kReadLimit;  // what one read of the server can return
constexpr std::uint16_t kBoundPort = 17654;

std::optional<runtime::Assembled> g_runtime;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string home = corvane::test_support::process_temp_dir().string();
    g_runtime = runtime::assemble(
        "0.2.0",
        corvane::shell::posix_env(corvane::test_support::fake_env({{"CORVANE_HOME", home}})));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data),
                                 size < kReadLimit ? size : kReadLimit);

    bool routed = false;
    web::Exchange exchange;
    web::StatusRoom room;
    const std::string response(web::answer(
        bytes, kBoundPort,
        [&](std::string_view method, std::string_view path, web::Reply& reply) {
            routed = true;
            web::handle(*g_runtime->web, method, path, reply, room);
        },
        exchange));

    // The server's in-place reading agrees with the independent one of the tests.
    const corvane::test_support::ParsedRequest request =
        corvane::test_support::parse_request(bytes);
    std::string scratch;
    const web::RequestView view = web::view_request(bytes, scratch);
    check(view.method == request.method && view.path == request.path);
    const auto host = corvane::test_support::header(request.headers, "host");
    const auto origin = corvane::test_support::header(request.headers, "origin");
    check(view.host == host && view.origin == origin);

    // The loopback rule over the headers the independent reading found decides the routing.
    web::RequestView found;
    found.host = host;
    found.origin = origin;
    const bool allowed = web::post_allowed(found, kBoundPort);
    check(routed == allowed);
    if (!allowed) {
        std::string forbidden;
        web::append_reply(web::forbidden_reply(), forbidden);
        check(response == forbidden);
    }

    const std::size_t split = response.find("\r\n\r\n");
    check(response.rfind("HTTP/1.1 ", 0) == 0 && split != std::string::npos);
    const std::string_view head(response.data(), split);
    const std::string_view marker = "\r\nContent-Length: ";
    const std::size_t at = head.find(marker);
    check(at != std::string_view::npos);
    const std::size_t length = std::strtoull(response.c_str() + at + marker.size(), nullptr, 10);
    check(length == response.size() - split - 4);
    return 0;
}
