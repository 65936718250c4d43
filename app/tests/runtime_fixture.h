// A runtime for command and setup tests: the real assembly over a fake environment in a temporary
// home directory (no worker thread runs), with its pairing driver replaced by one that fails on
// demand, and the log lines written there since.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/shell/runtime/assemble.h"
#include "corvane/shell/web/pairing_driver.h"
#include "corvane/shell/web/web_state.h"
#include "corvane/test_support/fake_runtime_env.h"
#include "corvane/test_support/files.h"
#include "corvane/test_support/temp_dir.h"

namespace corvane::test_support {

class FakePairingDriver : public shell::web::PairingDriver {
  public:
    shell::web::PairingView view() const override { return view_; }
    Expected<void, std::string> begin(bool) override {
        if (begin_error) return unexpected(*begin_error);
        view_.pending_code = "123456";
        return {};
    }
    void accept_receipt(shell::web::PairingReceipt) override {}
    Expected<void, std::string> complete(std::string, std::string) override { return {}; }
    Expected<void, std::string> unbind() override {
        if (unbind_error) return unexpected(*unbind_error);
        view_ = {};
        return {};
    }

    std::optional<std::string> begin_error;
    std::optional<std::string> unbind_error;

  private:
    shell::web::PairingView view_;
};

class RuntimeFixture {
  public:
    RuntimeFixture()
        : env(FakeEnv::make({{"CORVANE_HOME", home.path().string()}})),
          assembled_(shell::runtime::assemble("0.2.0", env)) {
        web = assembled_.web;
        auto driver = std::make_unique<FakePairingDriver>();
        pairing = driver.get();
        web->lock()->pairing = std::move(driver);
        // The tests read the log lines of what they do, not those of assembly.
        std::filesystem::remove(home.path() / "logs" / "corvane.log");
    }

    shell::runtime::Assembled assembled() const { return assembled_; }

    // The messages of the log, without their time stamps.
    std::vector<std::string> log() const {
        std::ifstream in(home.path() / "logs" / "corvane.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line.substr(line.find(' ') + 1));
        }
        return lines;
    }

    TempDir home;
    std::shared_ptr<FakeEnv> env;
    shell::web::SharedWebState web;
    FakePairingDriver* pairing = nullptr;  // owned by the web state

  private:
    shell::runtime::Assembled assembled_;
};

}  // namespace corvane::test_support
