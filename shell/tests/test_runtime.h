// Test helper: a WebState joined by assembly's own pieces, over a FileStore in a temporary home
// wrapped in a store that fails on demand, with no threads started.
#pragma once

#include <memory>

#include "corvane/shell/runtime/assemble.h"
#include "corvane/shell/runtime/time_code_source.h"
#include "corvane/shell/web/web_state.h"
#include "corvane/testing/files.h"
#include "corvane/testing/temp_dir.h"
#include "fakes.h"

namespace corvane::shell::testing {

class TestRuntime {
  public:
    using Driver = web::CorePairingDriver<FailingStore, runtime::TimeCodeSource>;

    // `credential_json`: the content of credential.json before the store opens it, if any.
    explicit TestRuntime(std::optional<std::string> credential_json = std::nullopt) {
        if (credential_json)
            test_support::write_text(home_.path() / "credential.json", *credential_json);
        auto file = std::make_unique<core::store::FileStore>(
            core::store::FileStore::open(home_.path() / "credential.json"));
        core::pairing::PairingState state = runtime::stored_pairing_state(*file);
        auto driver = std::make_unique<Driver>(
            Driver::Pairing{FailingStore(std::move(file)), std::move(state), std::nullopt, {}},
            "test-device", std::string(runtime::kEnrollment));
        driver_ = driver.get();
        web_ =
            runtime::share_web_state("0.2.0", runtime::update_manager("0.2.0"), std::move(driver));
    }

    const std::filesystem::path& home() const { return home_.path(); }
    web::SharedWebState& web() { return web_; }
    Guarded<web::WebState>& state() { return *web_; }
    // The driver inside the state; touch it only while no other thread uses the state.
    Driver& driver() { return *driver_; }

    // Leaves a section of the state by an exception, as a crashing holder would.
    void poison() {
        try {
            auto locked = web_->lock();
            throw std::runtime_error("holder fails");
        } catch (const std::runtime_error&) {
        }
    }

  private:
    test_support::TempDir home_;
    Driver* driver_ = nullptr;
    web::SharedWebState web_;
};

inline constexpr const char* kFreshOrdered =
    R"({"version":"0.2.0","paired":false,"link_id":null,"pending_code":null,"pending_expires_at":null,"session_active":false,"update_verdict":"not_checked"})";
inline constexpr const char* kFreshSorted =
    R"({"link_id":null,"paired":false,"pending_code":null,"pending_expires_at":null,"session_active":false,"update_verdict":"not_checked","version":"0.2.0"})";

}  // namespace corvane::shell::testing
