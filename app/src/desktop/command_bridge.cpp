#include "command_bridge.h"

#include <QFile>

namespace corvane::app::desktop {

CommandBridge::CommandBridge(CommandRunner run, QObject* parent)
    : QObject(parent), run_(std::move(run)) {}

QString CommandBridge::invoke(const QString& name, const QString& args_json) {
    return reply_envelope(run_(name.toStdString(), args_json.toStdString()));
}

QString reply_envelope(const BridgeReply& reply) {
    // Spliced as text so that the result keeps its key order (the status record's declaration
    // order).
    std::string out = reply.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
    out += reply.json;
    out += '}';
    return QString::fromStdString(out);
}

namespace {

// The adapter around Qt's client. `invoke` always settles: replies are parsed from the envelope,
// and an argument that JSON cannot carry is a rejection with the error's text.
constexpr char kAdapter[] = R"js(
  var host = new Promise(function (resolve) {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      resolve(channel.objects.corvaneHost);
    });
  });
  function invoke(name, args) {
    return host.then(function (h) {
      return new Promise(function (resolve, reject) {
        var text = args === undefined ? undefined : JSON.stringify(args);
        h.invoke(String(name), text === undefined ? 'null' : text, function (envelope) {
          var reply = JSON.parse(envelope);
          if (reply.ok) resolve(reply.value); else reject(reply.error);
        });
      });
    }).catch(function (e) {
      throw (typeof e === 'string') ? e : String(e && e.message || e);
    });
  }
  Object.defineProperty(window, 'corvaneBridge', {
    value: Object.freeze({ invoke: invoke }),
    writable: false, configurable: false, enumerable: false
  });
)js";

}  // namespace

std::optional<QWebEngineScript> bridge_script() {
    QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!client.open(QIODevice::ReadOnly)) return std::nullopt;

    QByteArray source = "(function () {\n";
    source += client.readAll();
    source += kAdapter;
    source += "})();\n";

    QWebEngineScript script;
    script.setName(QStringLiteral("corvane-bridge"));
    script.setSourceCode(QString::fromUtf8(source));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

}  // namespace corvane::app::desktop
