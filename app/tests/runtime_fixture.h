// A runtime for command and setup tests: a real web state over a pairing driver that fails on
// demand, a temporary home directory, and the log lines written there.
#pragma once

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/shell/runtime/assemble.h"
#include "corvane/shell/web/web_state.h"
#include "corvane/testing/files.h"
#include "corvane/testing/temp_dir.h"

namespace corvane::app::testing {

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
    RuntimeFixture() {
        auto driver = std::make_unique<FakePairingDriver>();
        pairing = driver.get();
        web = shell::runtime::share_web_state("0.2.0", shell::runtime::update_manager("0.2.0"),
                                              std::move(driver));
    }

    shell::runtime::Assembled assembled() const { return {home.path(), web, nullptr, 17654}; }

    // The messages of the log, without their time stamps.
    std::vector<std::string> log() const {
        std::ifstream in(home.path() / "logs" / "corvane.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line.substr(line.find(' ') + 1));
        }
        return lines;
    }

    test_support::TempDir home;
    shell::web::SharedWebState web;
    FakePairingDriver* pairing = nullptr;  // owned by the web state
};

using test_support::read_text;

}  // namespace corvane::app::testing
