// Fakes of the desktop shell's surface: they record every request in one journal so tests can
// assert the exact order of what the host asked for.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvane/app/application.h"
#include "corvane/app/autostart.h"

namespace corvane::test_support {

using Journal = std::vector<std::string>;

// Each request appends its own name to the shared journal through record. Each query appends its
// name and returns the matching public field.
class FakeWindow : public app::Window {
  public:
    FakeWindow(std::string label, Journal& journal) : label_(std::move(label)), journal_(journal) {}

    std::string_view label() const override { return label_; }
    app::WindowResult unminimize() override { return record("unminimize"); }
    app::WindowResult minimize() override { return record("minimize"); }
    app::WindowResult show() override { return record("show"); }
    app::WindowResult hide() override { return record("hide"); }
    app::WindowResult set_focus() override { return record("set_focus"); }
    app::Query is_minimized() override {
        journal_.push_back("is_minimized");
        return minimized;
    }
    app::Query is_visible() override {
        journal_.push_back("is_visible");
        return visible;
    }

    app::Query minimized = false;
    app::Query visible = false;
    // When set, requests are still journaled and then fail with "window gone"; the queries never
    // fail.
    bool requests_fail = false;

  private:
    app::WindowResult record(const char* what) {
        journal_.push_back(what);
        if (requests_fail) return unexpected(std::string("window gone"));
        return {};
    }

    std::string label_;
    Journal& journal_;
};

class FakeAutostartService : public app::AutostartService {
  public:
    explicit FakeAutostartService(Journal& journal) : journal_(journal) {}

    // The call is journaled before the error check, so a failing call still shows in the order.
    Expected<bool, std::string> is_enabled() override {
        journal_.push_back("autostart.is_enabled");
        if (is_enabled_error) return unexpected(*is_enabled_error);
        return enabled;
    }
    Expected<void, std::string> enable() override { return change(true); }
    Expected<void, std::string> disable() override { return change(false); }

    bool enabled = false;
    std::optional<std::string> is_enabled_error;
    std::optional<std::string> change_error;

  private:
    // With change_error set, the call is journaled and fails, and enabled keeps its old value.
    // Otherwise a later is_enabled returns the new value.
    Expected<void, std::string> change(bool on) {
        journal_.push_back(on ? "autostart.enable" : "autostart.disable");
        if (change_error) return unexpected(*change_error);
        enabled = on;
        return {};
    }

    Journal& journal_;
};

class FakeApplication : public app::Application {
  public:
    // journal is declared before autostart_service, so it is built first and the service's
    // reference binds to a constructed vector.
    FakeApplication() : autostart_service(journal) {}

    FakeWindow& add_window(const std::string& label) {
        // Windows are held by unique_ptr, so the returned reference stays valid when later windows
        // make the vector grow.
        windows_.push_back(std::make_unique<FakeWindow>(label, journal));
        return *windows_.back();
    }

    // Returns the first window added with this label, or nullptr when none has it.
    app::Window* window(std::string_view label) override {
        for (auto& w : windows_) {
            if (w->label() == label) return w.get();
        }
        return nullptr;
    }
    // Only records the code; the test process keeps running.
    void exit(int code) override {
        journal.push_back("exit " + std::to_string(code));
        exit_code = code;
    }
    app::AutostartService& autostart() override { return autostart_service; }
    // Set tray to false to play a desktop with no tray.
    bool tray_available() override { return tray; }

    Journal journal;
    std::optional<int> exit_code;
    FakeAutostartService autostart_service;
    bool tray = true;

  private:
    std::vector<std::unique_ptr<FakeWindow>> windows_;
};

}  // namespace corvane::test_support
