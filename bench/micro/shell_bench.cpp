// Hot paths of the shell runtime on a runtime assembled in a temporary home: the bytes of one
// status request to the bytes of its reply (what the server does between its read and its write),
// the status JSON in both forms, beginning pairing, and the runtime's two file readers
// (latest.json, shell-state.json).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/shell/env.h"
#include "corvane/shell/runtime/assemble.h"
#include "corvane/shell/runtime/operations.h"
#include "corvane/shell/runtime/status.h"
#include "corvane/shell/settings.h"
#include "corvane/shell/web/http.h"
#include "corvane/shell/web/router.h"
#include "corvane/test_support/allocation_count.h"
#include "corvane/test_support/fake_env.h"
#include "fixtures.h"

namespace corvane::bench {
namespace {

namespace runtime = shell::runtime;
namespace web = shell::web;

constexpr std::uint16_t kPort = 17654;

// One runtime for the whole process: assembly starts detached worker threads that live until the
// process ends, so it is done once and its home is removed at exit.
struct Runtime {
    TempDir home;
    runtime::Assembled assembled;

    Runtime() : assembled(assemble_in(home)) {}

    static runtime::Assembled assemble_in(const TempDir& home) {
        return runtime::assemble(
            "0.2.0", shell::posix_env(test_support::fake_env(
                         {{"CORVANE_HOME", home.path().string()}, {"HOSTNAME", "build-host-07"}})));
    }
};

// The runtime the read-only benchmarks share: fresh, never paired, no pending code.
Runtime& shared_runtime() {
    static Runtime instance;
    return instance;
}

// Beginning pairing changes the state (a pending code), so it runs on a runtime of its own.
Runtime& pairing_runtime() {
    static Runtime instance;
    return instance;
}

// A runtime with a pending pairing code: its status carries the code and its expiry.
Runtime& pending_runtime() {
    static Runtime& instance = []() -> Runtime& {
        static Runtime rt;
        if (!runtime::begin_pairing(*rt.assembled.web)) std::abort();
        return rt;
    }();
    return instance;
}

// What a command-line client sends.
const std::string kCurlRequest =
    "GET /api/local/status HTTP/1.1\r\nHost: 127.0.0.1:17654\r\nUser-Agent: curl/7.88.1\r\n"
    "Accept: */*\r\n\r\n";

// What a browser sends: more and longer headers.
const std::string kBrowserRequest =
    "GET /api/local/status HTTP/1.1\r\nHost: localhost:17654\r\nConnection: keep-alive\r\n"
    "sec-ch-ua: \"Chromium\";v=\"120\", \"Not?A_Brand\";v=\"8\"\r\nsec-ch-ua-mobile: ?0\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36\r\nsec-ch-ua-platform: \"Linux\"\r\nAccept: */*\r\n"
    "Sec-Fetch-Site: same-origin\r\nSec-Fetch-Mode: cors\r\nSec-Fetch-Dest: empty\r\n"
    "Referer: http://localhost:17654/\r\nAccept-Encoding: gzip, deflate, br\r\n"
    "Accept-Language: en-US,en;q=0.9\r\n\r\n";

// Arguments: the request (0 a command-line client's, 1 a browser's), then whether a pairing code
// is pending (0 no, 1 yes).
void BM_StatusRequestToReply(benchmark::State& state) {
    Runtime& rt = state.range(1) == 0 ? shared_runtime() : pending_runtime();
    // What the serving loop runs: its router and its buffers, kept from one request to the next.
    const web::ReplyRouter router = web::serving_router(rt.assembled.web);
    web::Exchange exchange;
    const std::string& request = state.range(0) == 0 ? kCurlRequest : kBrowserRequest;
    state.SetLabel(std::string(state.range(0) == 0 ? "curl request" : "browser request") +
                   (state.range(1) == 0 ? "" : ", pending code"));
    benchmark::DoNotOptimize(web::answer(request, kPort, router, exchange));  // the warm-up
    const std::uint64_t allocations_before = test_support::allocation_count();
    for (auto _ : state) {
        benchmark::DoNotOptimize(web::answer(request, kPort, router, exchange));
    }
    // Heap allocations per request, request bytes in to reply bytes out.
    state.counters["allocs_per_request"] = benchmark::Counter(
        static_cast<double>(test_support::allocation_count() - allocations_before),
        benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StatusRequestToReply)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1});

// The pieces of the above, each as the server runs it, to see where the time goes.
void BM_ViewRequest(benchmark::State& state) {
    std::string scratch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(web::view_request(kCurlRequest, scratch));
    }
}
BENCHMARK(BM_ViewRequest);

void BM_HandleStatus(benchmark::State& state) {
    Runtime& rt = shared_runtime();
    web::Reply reply;
    web::StatusRoom room;
    for (auto _ : state) {
        web::handle(*rt.assembled.web, "GET", "/api/local/status", reply, room);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_HandleStatus);

void BM_AppendReply(benchmark::State& state) {
    Runtime& rt = shared_runtime();
    web::Reply reply;
    web::StatusRoom room;
    web::handle(*rt.assembled.web, "GET", "/api/local/status", reply, room);
    std::string text;
    for (auto _ : state) {
        text.clear();
        web::append_reply(reply, text);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_AppendReply);

// The sorted form (HTTP API): the record of the locked state, written compactly.
void BM_StatusJsonSorted(benchmark::State& state) {
    Runtime& rt = shared_runtime();
    for (auto _ : state) {
        std::string text;
        {
            auto locked = rt.assembled.web->lock();
            runtime::status_view_of(*locked).append_sorted_json(text);
        }
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_StatusJsonSorted);

// The ordered form (page commands): runtime::status_view, then to_json.
void BM_StatusJsonOrdered(benchmark::State& state) {
    Runtime& rt = shared_runtime();
    for (auto _ : state) {
        benchmark::DoNotOptimize(runtime::status_view(*rt.assembled.web).to_json());
    }
}
BENCHMARK(BM_StatusJsonOrdered);

// Begin pairing as the page command does it: lock, time-based code and salt, code hash, status.
void BM_BeginPairing(benchmark::State& state) {
    Runtime& rt = pairing_runtime();
    for (auto _ : state) {
        auto view = runtime::begin_pairing(*rt.assembled.web);
        benchmark::DoNotOptimize(view);
    }
}
BENCHMARK(BM_BeginPairing);

void BM_ReadManifest(benchmark::State& state) {
    TempDir home;
    write_text(home / "release" / "latest.json", typical_manifest_json());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            runtime::read_manifest(home.path(), core::files::posix_file_system()));
    }
}
BENCHMARK(BM_ReadManifest);

void BM_ReadShellState(benchmark::State& state) {
    TempDir home;
    write_text(home / "shell-state.json", kShellStateJson);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            shell::settings::ShellSettings::load(home.path(), core::files::posix_file_system()));
    }
}
BENCHMARK(BM_ReadShellState);

void BM_ParseShellState(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(shell::settings::ShellSettings::parse(kShellStateJson));
    }
}
BENCHMARK(BM_ParseShellState);

}  // namespace
}  // namespace corvane::bench
