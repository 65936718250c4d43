#include "corvane/shell/runtime/assemble.h"

#include <cstdio>
#include <memory>
#include <utility>

#include "corvane/core/fs_util.h"
#include "corvane/core/pairing.h"
#include "corvane/core/update.h"
#include "corvane/shell/log.h"

namespace corvane::shell::runtime {

namespace {

// The pairing state the credential in `store` gives: paired with its link id, else unpaired. Only
// the link id decides; the token stays in the store.
core::pairing::PairingState stored_pairing_state(const core::store::CredentialStore& store) {
    if (auto credential = store.load_credential()) {
        return core::pairing::PairingState::Paired{std::move(credential->link_id)};
    }
    return core::pairing::PairingState::Unpaired{};
}

std::unique_ptr<web::PairingDriver> build_pairing_driver(const std::filesystem::path& home,
                                                         const SharedEnv& env) {
    auto store = std::make_unique<core::store::FileStore>(
        core::store::FileStore::open(home / "credential.json", env->files()));
    core::pairing::PairingState state = stored_pairing_state(*store);
    TimeCodeSource codes;
    codes.clock = [env] { return env->now(); };
    AssembledPairingDriver::Pairing pairing{core::store::OwnedStore(std::move(store)),
                                            std::move(state), std::nullopt, std::move(codes)};
    return std::make_unique<AssembledPairingDriver>(
        std::move(pairing), device_name(env->variables()), std::string(kEnrollment));
}

SharedExecutor build_shared_executor(const std::filesystem::path& home, Env& env) {
    auto executor = execenv::build_executor(home, env.files());
    if (!executor) {
        log::log_line(home, "executor assembly failed: " + executor.error(), env);
        std::fprintf(stderr, "local executor assembly failed: %s\n", executor.error().c_str());
        return nullptr;
    }
    log::log_line(home, "executor assembled (traces sealed under <home>/traces)", env);
    return std::make_shared<Guarded<execenv::RuntimeExecutor>>(std::move(*executor),
                                                               std::string(kExecutorPoisoned));
}

}  // namespace

Assembled assemble(std::string_view version, SharedEnv env) {
    std::filesystem::path home = home_dir(env->variables());
    // The program's entry has refused a home that fails the home rule before calling this; one
    // that fails it by now is left untouched, for every file operation under it fails.
    [[maybe_unused]] auto opened = core::files::use_home(home);
    // Ignored on failure: each later file operation meets it on its own terms.
    [[maybe_unused]] auto created =
        env->files().make_directories(home, core::fs_util::kPrivateFolderMode);

    std::unique_ptr<web::PairingDriver> pairing = build_pairing_driver(home, env);

    // The platform key is fixed: this build answers as the universal desktop package.
    core::update::UpdateManager update(std::string(version), "darwin-universal");
    auto manifest_bytes = env->files().read_file(home / "release" / "latest.json");
    if (!manifest_bytes && manifest_bytes.error() == std::errc::operation_not_permitted) {
        log::log_line(home,
                      "release folder ignored: it is neither a folder of this user nor a link "
                      "of theirs",
                      *env);
    }
    if (auto manifest = manifest_from_file(manifest_bytes)) {
        update.check(*manifest);
    }

    SharedExecutor executor = build_shared_executor(home, *env);
    if (executor) {
        env->start_thread([env, home, executor] { executor_tick_thread(*env, home, executor); });
    }

    web::SharedWebState shared =
        web::share(web::WebState{std::move(update), std::string(version), web::initial_mirror(),
                                 std::move(pairing), false, true});
    env->start_thread([env, home, shared] { manifest_recheck_thread(*env, home, shared); });

    const std::uint16_t port = configured_port(env->variables());
    return Assembled{std::move(home), std::move(shared), std::move(executor), port, std::move(env)};
}

}  // namespace corvane::shell::runtime
