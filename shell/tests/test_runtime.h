// Test helper: the runtime as the real assembly builds it, over a fake environment (FakeEnv) in a
// temporary home: no worker thread runs, and the file system fails on demand.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "corvane/shell/runtime/assemble.h"
#include "corvane/shell/web/web_state.h"
#include "corvane/test_support/fake_runtime_env.h"
#include "corvane/test_support/files.h"
#include "corvane/test_support/temp_dir.h"

namespace corvane::test_support {

class TestRuntime {
  public:
    using Driver = shell::runtime::AssembledPairingDriver;

    // `credential_json`: the content of credential.json before the store opens it, if any.
    explicit TestRuntime(std::optional<std::string> credential_json = std::nullopt)
        : env_(FakeEnv::make(
              {{"CORVANE_HOME", home_.path().string()}, {"HOSTNAME", "test-device"}})) {
        if (credential_json) write_text(home_.path() / "credential.json", *credential_json);
        assembled_ = shell::runtime::assemble("0.2.0", env_);
        driver_ = &dynamic_cast<Driver&>(*assembled_.web->lock()->pairing);
    }

    const std::filesystem::path& home() const { return home_.path(); }
    shell::web::SharedWebState& web() { return assembled_.web; }
    shell::Guarded<shell::web::WebState>& state() { return *assembled_.web; }
    const shell::runtime::Assembled& assembled() const { return assembled_; }
    FakeEnv& env() { return *env_; }
    // The driver inside the state; touch it only while no other thread uses the state.
    Driver& driver() { return *driver_; }

    // Leaves a section of the state by an exception, as a crashing holder would.
    void poison() {
        try {
            auto locked = assembled_.web->lock();
            throw std::runtime_error("holder fails");
        } catch (const std::runtime_error&) {
        }
    }

  private:
    TempDir home_;
    std::shared_ptr<FakeEnv> env_;
    shell::runtime::Assembled assembled_;
    Driver* driver_ = nullptr;
};

inline constexpr const char* kFreshOrdered =
    R"({"version":"0.2.0","paired":false,"link_id":null,"pending_code":null,"pending_expires_at":null,"session_active":false,"update_verdict":"not_checked"})";
inline constexpr const char* kFreshSorted =
    R"({"link_id":null,"paired":false,"pending_code":null,"pending_expires_at":null,"session_active":false,"update_verdict":"not_checked","version":"0.2.0"})";

// A well-formed release manifest of a version newer than this build's: the verdict is "available".
inline constexpr const char* kNewerManifest =
    R"({"version":"1.2.3","min_supported_version":"0.1.0","platforms":{}})";

}  // namespace corvane::test_support
