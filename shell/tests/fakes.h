// Test doubles that wrap the real interfaces: a credential store that fails on demand around the
// real FileStore, and a start-at-login control whose operations can fail. (The environment from a
// table is the shared fake_env.)
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/core/store.h"
#include "corvane/shell/settings.h"

namespace corvane::test_support {

// Forwards to an inner store; each operation fails with its message while armed.
class FailingStore final : public core::store::CredentialStore {
  public:
    explicit FailingStore(std::unique_ptr<core::store::CredentialStore> inner)
        : inner_(std::move(inner)) {}

    std::optional<std::string> fail_save;   // message for save_credential / save_session_data
    std::optional<std::string> fail_clear;  // message for clear_all

    core::store::StoreResult save_credential(const core::store::Credential& credential) override {
        if (fail_save) return unexpected(core::store::StoreError(*fail_save));
        return inner_->save_credential(credential);
    }
    std::optional<core::store::Credential> load_credential() const override {
        return inner_->load_credential();
    }
    core::store::StoreResult save_session_data(std::string_view key,
                                               std::string_view value) override {
        if (fail_save) return unexpected(core::store::StoreError(*fail_save));
        return inner_->save_session_data(key, value);
    }
    std::optional<std::string> load_session_data(std::string_view key) const override {
        return inner_->load_session_data(key);
    }
    core::store::StoreResult clear_all() override {
        if (fail_clear) return unexpected(core::store::StoreError(*fail_clear));
        return inner_->clear_all();
    }

  private:
    std::unique_ptr<core::store::CredentialStore> inner_;
};

// A start-at-login control over one flag; records calls; each operation can be made to fail.
class FakeAutostartControl final : public shell::settings::AutostartControl {
  public:
    bool enabled = false;
    std::optional<std::string> fail_is_enabled;
    std::optional<std::string> fail_set;
    // What is_enabled reports, when it should differ from `enabled` (a system that refuses
    // quietly).
    std::optional<bool> report;
    std::vector<std::string> calls;

    Expected<bool, std::string> is_enabled() override {
        calls.push_back("is_enabled");
        if (fail_is_enabled) return unexpected(*fail_is_enabled);
        return report.value_or(enabled);
    }
    Expected<void, std::string> set(bool on) override {
        calls.push_back(on ? "set(true)" : "set(false)");
        if (fail_set) return unexpected(*fail_set);
        enabled = on;
        return {};
    }
};

}  // namespace corvane::test_support
