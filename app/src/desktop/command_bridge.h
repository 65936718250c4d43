// The page's one way into the program: window.corvaneBridge.invoke(name, args) -> Promise.
#pragma once

#include <QObject>
#include <QString>
#include <QWebEngineScript>
#include <functional>
#include <optional>
#include <string>

namespace corvane::app::desktop {

// The outcome of one page call. `json` is the JSON text of the result when `ok`, else the JSON
// text of the rejection value (for this program always a JSON string).
struct BridgeReply {
    bool ok = false;
    std::string json;
};

// Runs one call: command name and the JSON text of its argument object ("null" when the page
// gave none). Called on the event-loop thread only.
using CommandRunner =
    std::function<BridgeReply(const std::string& name, const std::string& args_json)>;

// The object registered on the page's web channel as "corvaneHost". It exposes nothing but
// `invoke`, so the page can reach the seven commands and no other part of the program.
class CommandBridge final : public QObject {
    Q_OBJECT
  public:
    explicit CommandBridge(CommandRunner run, QObject* parent = nullptr);

    // Returns the reply envelope {"ok":true,"value":...} or {"ok":false,"error":...} as JSON text;
    // the web channel hands it to the page's callback. Runs on the event-loop thread.
    Q_INVOKABLE QString invoke(const QString& name, const QString& args_json);

  private:
    CommandRunner run_;
};

// The envelope text for `reply` (see CommandBridge::invoke).
QString reply_envelope(const BridgeReply& reply);

// The script injected into the main world at document creation, before the page's own script:
// Qt's web-channel client (kept local to the script) and the adapter that defines the one global
// window.corvaneBridge. Fails (empty optional) when Qt's client script is not in its resources.
std::optional<QWebEngineScript> bridge_script();

// The name under which CommandBridge is registered on the channel.
inline constexpr char kBridgeObjectName[] = "corvaneHost";

}  // namespace corvane::app::desktop
