// Hot paths of the core library: the digest, the pairing state machine's begin, the credential
// store's reader (from disk and parse only) and the manifest parser.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "corvane/core/contract.h"
#include "corvane/core/pairing.h"
#include "corvane/core/store.h"
#include "corvane/core/update.h"
#include "fixtures.h"

namespace corvane::bench {
namespace {

using core::contract::sha256_hex;

void BM_Sha256Hex(benchmark::State& state) {
    const std::string data(static_cast<std::size_t>(state.range(0)), 'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(sha256_hex(data));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
// 70 bytes: a pairing code's preimage (6 digits and a 64-digit salt).
BENCHMARK(BM_Sha256Hex)->Arg(0)->Arg(70)->Arg(1024);

// A code source without a clock: isolates the state machine's own cost (check, hash, copies).
struct FixedCodes {
    std::string next_code() { return "493027"; }
    std::string salt() { return std::string(64, 'c'); }
};

void BM_CorePairingBegin(benchmark::State& state) {
    TempDir home;
    using Machine = core::pairing::Pairing<core::store::OwnedStore, FixedCodes>;
    Machine pairing{core::store::OwnedStore(std::make_unique<core::store::FileStore>(
                        core::store::FileStore::open(home.path() / "credential.json"))),
                    core::pairing::PairingState::Unpaired{},
                    {},
                    {}};
    for (auto _ : state) {
        auto request = pairing.begin(true, "build-host-07", "skeleton-unenrolled");
        benchmark::DoNotOptimize(request);
    }
}
BENCHMARK(BM_CorePairingBegin);

void BM_ReadCredentialFile(benchmark::State& state) {
    TempDir home;
    const auto path = home / "credential.json";
    write_text(path, kCredentialJson);
    for (auto _ : state) {
        auto store = core::store::FileStore::open(path);
        benchmark::DoNotOptimize(store.load_credential());
    }
}
BENCHMARK(BM_ReadCredentialFile);

void BM_ParseCredential(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(core::store::parse_file_shape(kCredentialJson));
    }
}
BENCHMARK(BM_ParseCredential);

void BM_ParseManifest(benchmark::State& state) {
    const std::string text = typical_manifest_json();
    for (auto _ : state) {
        benchmark::DoNotOptimize(core::update::Manifest::from_json(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseManifest);

}  // namespace
}  // namespace corvane::bench
