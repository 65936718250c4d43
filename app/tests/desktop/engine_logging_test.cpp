#include "engine_logging.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>

namespace corvane::app::desktop {
namespace {

TEST(EngineLogging, RulesSilenceTheContextDumpButNotItsWarnings) {
    QLoggingCategory::setFilterRules(QString::fromLatin1(engine_logging_rules()));
    const QLoggingCategory context("qt.webenginecontext");
    EXPECT_FALSE(context.isInfoEnabled());
    EXPECT_FALSE(context.isDebugEnabled());
    EXPECT_TRUE(context.isWarningEnabled());
    EXPECT_TRUE(context.isCriticalEnabled());
    const QLoggingCategory other("qt.webenginecontextual");
    EXPECT_TRUE(other.isInfoEnabled()) << "only the engine's context category is silenced";
    QLoggingCategory::setFilterRules(QString());
}

TEST(EngineLogging, EngineLogLimitedUnlessTheUserChoseItsLogging) {
    const struct {
        QByteArray given;
        QByteArray want;
    } cases[] = {
        {"", "--log-level=3"},
        {"--force-dark-mode", "--force-dark-mode --log-level=3"},
        {"--log-level=0", "--log-level=0"},
        {"--enable-logging --v=1", "--enable-logging --v=1"},
        {"--enable-logging=stderr", "--enable-logging=stderr"},
        {"--enable-logging-x", "--enable-logging-x --log-level=3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(with_quiet_engine_log(c.given), c.want) << c.given.constData();
    }
}

}  // namespace
}  // namespace corvane::app::desktop
