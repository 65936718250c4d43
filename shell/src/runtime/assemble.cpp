#include "corvane/shell/runtime/assemble.h"

#include <cstdio>
#include <memory>

#include "corvane/core/fs_util.h"
#include "corvane/core/pairing.h"
#include "corvane/core/store.h"
#include "corvane/shell/log.h"
#include "corvane/shell/runtime/time_code_source.h"
#include "spawn.h"

namespace corvane::shell::runtime {

namespace {

using Driver = web::CorePairingDriver<core::store::OwnedStore, TimeCodeSource>;

std::unique_ptr<web::PairingDriver> build_pairing_driver(const std::filesystem::path& home,
                                                         const Environment& env) {
    auto store = std::make_unique<core::store::FileStore>(
        core::store::FileStore::open(home / "credential.json"));
    core::pairing::PairingState state = stored_pairing_state(*store);
    Driver::Pairing pairing{core::store::OwnedStore(std::move(store)), std::move(state),
                            std::nullopt, TimeCodeSource{}};
    return std::make_unique<Driver>(std::move(pairing), device_name(env), std::string(kEnrollment));
}

SharedExecutor build_shared_executor(const std::filesystem::path& home) {
    auto executor = execenv::build_executor(home);
    if (!executor) {
        log::log_line(home, "executor assembly failed: " + executor.error());
        std::fprintf(stderr, "local executor assembly failed: %s\n", executor.error().c_str());
        return nullptr;
    }
    log::log_line(home, "executor assembled (traces sealed under <home>/traces)");
    return std::make_shared<Guarded<execenv::RuntimeExecutor>>(std::move(*executor),
                                                               std::string(kExecutorPoisoned));
}

}  // namespace

core::pairing::PairingState stored_pairing_state(const core::store::CredentialStore& store) {
    if (auto credential = store.load_credential()) {
        return core::pairing::PairingState::Paired{std::move(credential->link_id)};
    }
    return core::pairing::PairingState::Unpaired{};
}

core::update::UpdateManager update_manager(std::string_view version) {
    return core::update::UpdateManager(std::string(version), "darwin-universal");
}

web::SharedWebState share_web_state(std::string_view version, core::update::UpdateManager update,
                                    std::unique_ptr<web::PairingDriver> pairing) {
    return web::share(web::WebState{std::move(update), std::string(version), web::initial_mirror(),
                                    std::move(pairing), false, true});
}

Assembled assemble(std::string_view version, const Environment& env) {
    std::filesystem::path home = home_dir(env);
    // Ignored on failure: each later file operation meets it on its own terms.
    [[maybe_unused]] auto created = core::fs_util::make_directories(home);

    std::unique_ptr<web::PairingDriver> pairing = build_pairing_driver(home, env);

    core::update::UpdateManager update = update_manager(version);
    if (auto manifest = read_manifest(home)) {
        update.check(*manifest);
    }

    SharedExecutor executor = build_shared_executor(home);
    if (executor) {
        spawn_detached([home, executor] { executor_tick_thread(home, executor); });
    }

    web::SharedWebState shared = share_web_state(version, std::move(update), std::move(pairing));
    spawn_detached([home, shared] { manifest_recheck_thread(home, shared); });

    return Assembled{std::move(home), std::move(shared), std::move(executor), configured_port(env)};
}

Assembled assemble(std::string_view version) {
    return assemble(version, process_environment());
}

}  // namespace corvane::shell::runtime
