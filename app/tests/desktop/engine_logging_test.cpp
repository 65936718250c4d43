/*
 * Tests three helpers that keep the web engine's console output down. Logging filter rules hide
 * the info and debug output of the qt.webenginecontext category but keep its warnings. A switch
 * merger adds --log-level=3 unless the user already chose a log level or logging. A formatter
 * writes a line for a page process that ended other than normally.
 */
#include "engine_logging.h"

#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>

namespace corvane::app::desktop {
namespace {

TEST(EngineLogging, RulesSilenceTheContextDumpButNotItsWarnings) {
    // Filter rules are global to the process, so they are reset with an empty rule set at the end
    // and later tests get default filtering.
    QLoggingCategory::setFilterRules(QString::fromLatin1(engine_logging_rules()));
    const QLoggingCategory context("qt.webenginecontext");
    EXPECT_FALSE(context.isInfoEnabled());
    EXPECT_FALSE(context.isDebugEnabled());
    EXPECT_TRUE(context.isWarningEnabled());
    EXPECT_TRUE(context.isCriticalEnabled());
    // A category whose name merely begins with the silenced name stays enabled, so the rule
    // matches the whole name and not a prefix.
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
    // --enable-logging, with or without a value, counts as the user's choice, but
    // --enable-logging-x is another switch and still gets the limit.
    for (const auto& c : cases) {
        EXPECT_EQ(with_quiet_engine_log(c.given), c.want) << c.given.constData();
    }
}

TEST(EngineLogging, APageProcessThatDidNotEndNormallyIsTold) {
    // Normal termination yields no line at all.
    EXPECT_EQ(page_process_end_line(QWebEnginePage::NormalTerminationStatus, 0), std::nullopt);
    const struct {
        QWebEnginePage::RenderProcessTerminationStatus status;
        int exit_code;
        const char* how;
    } cases[] = {
        {QWebEnginePage::CrashedTerminationStatus, 139, "crashed (exit code 139)"},
        {QWebEnginePage::KilledTerminationStatus, 9, "was killed (exit code 9)"},
        {QWebEnginePage::AbnormalTerminationStatus, 1, "ended abnormally (exit code 1)"},
    };
    // Each abnormal status is named in the line along with its exit code, between a fixed opening
    // and closing text.
    for (const auto& c : cases) {
        EXPECT_EQ(page_process_end_line(c.status, c.exit_code),
                  QStringLiteral("Corvane: the window's page is gone: its web engine process ") +
                      QLatin1String(c.how) +
                      QStringLiteral("; quit Corvane and start it again to get it back"));
    }
}

}  // namespace
}  // namespace corvane::app::desktop
