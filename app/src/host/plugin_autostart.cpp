/*
 * Adapts the app's autostart service to the query-and-set control that settings initialisation
 * drives, passing each result and error text through unchanged.
 */
#include "corvane/app/plugin_autostart.h"

#include "corvane/app/autostart.h"

namespace corvane::app {

Expected<bool, std::string> PluginAutostart::is_enabled() {
    return app_->autostart().is_enabled();
}

Expected<void, std::string> PluginAutostart::set(bool enabled) {
    AutostartService& service = app_->autostart();
    return enabled ? service.enable() : service.disable();
}

}  // namespace corvane::app
