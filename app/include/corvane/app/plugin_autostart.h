// The runtime's start-at-login control over the application's start-at-login service. Made on the
// spot where a control is needed and dropped after the one operation; holds only the application.
#pragma once

#include "corvane/app/application.h"
#include "corvane/shell/settings.h"

namespace corvane::app {

class PluginAutostart final : public shell::settings::AutostartControl {
  public:
    // `app` must outlive this object.
    explicit PluginAutostart(Application& app) : app_(&app) {}

    // Whether the entry is in place, or the service's error text unchanged.
    Expected<bool, std::string> is_enabled() override;
    // true: enable (create the entry); false: disable (a missing entry is success).
    Expected<void, std::string> set(bool enabled) override;

  private:
    Application* app_;
};

}  // namespace corvane::app
