/*
 * Tests that CommandBridge hands a command's name and JSON argument text to its handler unchanged
 * and wraps the handler's BridgeReply in a JSON envelope. A success becomes {"ok":true,"value":…}
 * with the result text spliced in as given, and a rejection becomes an object whose "error"
 * decodes to the rejection's text. Text crosses as UTF-8 both ways, and bridge_script() gives a
 * web engine script for the main world, injected at document creation and into the top frame only.
 */
#include "command_bridge.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace corvane::app::desktop {
namespace {

TEST(CommandBridge, HandsNameAndArgumentsOverAndWrapsTheReply) {
    std::string seen_name, seen_args;
    CommandBridge bridge([&](const std::string& name, const std::string& args) {
        seen_name = name;
        seen_args = args;
        // The handler's reply is already JSON text, and the envelope embeds it as the value.
        return BridgeReply{true, R"({"version":"0.2.0","paired":false})"};
    });
    const QString envelope = bridge.invoke(QStringLiteral("cmd_status"), QStringLiteral("null"));
    EXPECT_EQ(seen_name, "cmd_status");
    EXPECT_EQ(seen_args, "null");
    // Spliced, not re-encoded: the result keeps its key order.
    EXPECT_EQ(envelope,
              QStringLiteral(R"({"ok":true,"value":{"version":"0.2.0","paired":false}})"));
}

TEST(CommandBridge, ARejectionCarriesItsTextUnchanged) {
    CommandBridge bridge([](const std::string&, const std::string&) {
        // The rejection is a JSON string literal, so its \n escape must decode to a real newline
        // in the parsed error.
        return BridgeReply{false, R"("KVR-LINK-OFFLINE: LinkOffline\nsecond line")"};
    });
    const QJsonObject reply =
        QJsonDocument::fromJson(
            bridge.invoke(QStringLiteral("cmd_begin_pairing"), QStringLiteral("null")).toUtf8())
            .object();
    // The default of true means a missing "ok" key fails this check instead of passing as false.
    EXPECT_EQ(reply.value(QStringLiteral("ok")).toBool(true), false);
    EXPECT_EQ(reply.value(QStringLiteral("error")).toString(),
              QStringLiteral("KVR-LINK-OFFLINE: LinkOffline\nsecond line"));
}

TEST(CommandBridge, TextsCrossAsUtf8) {
    std::string seen_args;
    CommandBridge bridge([&](const std::string&, const std::string& args) {
        seen_args = args;
        return BridgeReply{true, "\"\xe6\x9c\xaa\xe9\x85\x8d\xe5\xaf\xb9\""};  // 未配对
    });
    // The argument QString must reach the handler as its UTF-8 bytes.
    const QString envelope =
        bridge.invoke(QStringLiteral("x"), QString::fromUtf8("{\"on\":\"\xe6\x98\xaf\"}"));
    EXPECT_EQ(seen_args, "{\"on\":\"\xe6\x98\xaf\"}");
    EXPECT_EQ(envelope, QString::fromUtf8(
                            "{\"ok\":true,\"value\":\"\xe6\x9c\xaa\xe9\x85\x8d\xe5\xaf\xb9\"}"));
}

TEST(BridgeScript, IsInjectedIntoTheMainWorldBeforeThePageScript) {
    auto script = bridge_script();
    ASSERT_TRUE(script.has_value()) << "Qt's web channel client is in its resources";
    EXPECT_EQ(script->injectionPoint(), QWebEngineScript::DocumentCreation);
    EXPECT_EQ(script->worldId(), static_cast<quint32>(QWebEngineScript::MainWorld));
    EXPECT_FALSE(script->runsOnSubFrames());
}

}  // namespace
}  // namespace corvane::app::desktop
