// The local HTTP API without a socket: the bytes of the server's one read go through the request
// parser, the loopback rule and the router of a real runtime, assembled once in a temporary home
// directory, exactly as the accept loop hands them over.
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
#include "corvane/testing/fake_env.h"
#include "corvane/testing/temp_dir.h"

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
    g_runtime =
        runtime::assemble("0.2.0", corvane::test_support::fake_env({{"CORVANE_HOME", home}}));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data),
                                 size < kReadLimit ? size : kReadLimit);

    bool routed = false;
    const std::string response =
        web::answer(bytes, kBoundPort, [&](std::string_view method, std::string_view path) {
            routed = true;
            return web::handle(*g_runtime->web, method, path);
        });

    const web::Request request = web::parse_request(bytes);
    const bool allowed = web::post_allowed(request.headers, kBoundPort);
    check(routed == allowed);

    // The server's in-place reading agrees with the full parse.
    std::string scratch;
    const web::RequestView view = web::view_request(bytes, scratch);
    check(view.method == request.method && view.path == request.path);
    for (const auto& [name, value] :
         {std::pair{"host", view.host}, std::pair{"origin", view.origin}}) {
        const auto found = request.headers.find(name);
        check(found == request.headers.end() ? !value : value && *value == found->second);
    }
    if (!allowed) {
        check(response == web::compose_reply(web::forbidden_reply()));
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
