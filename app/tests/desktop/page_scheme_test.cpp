/*
 * Tests with_policy, which inserts a Content-Security-Policy meta element right after the opening
 * head tag, or at the very start of the document when there is none. The policy is escaped for use
 * as an attribute value. page_url, the page's address on the app scheme, is also checked.
 */
#include "page_scheme.h"

#include <gtest/gtest.h>

namespace corvane::app::desktop {
namespace {

TEST(WithPolicy, PutsTheMetaFirstInTheHead) {
    const QByteArray meta =
        R"(<meta http-equiv="Content-Security-Policy" content="default-src 'self'">)";
    const struct {
        const char* name;
        QByteArray html;
        QByteArray expected;
    } rows[] = {
        {"plain head", "<!doctype html><html><head><meta charset=\"UTF-8\"></head></html>",
         "<!doctype html><html><head>" + meta + "<meta charset=\"UTF-8\"></head></html>"},
        {"head with attributes, upper case", "<HTML><HEAD lang=\"en\"><title>x</title></HEAD>",
         "<HTML><HEAD lang=\"en\">" + meta + "<title>x</title></HEAD>"},
        {"no head", "<p>x</p>", meta + "<p>x</p>"},
        {"header is no head", "<header>x</header>", meta + "<header>x</header>"},
    };
    // The head tag is found case-insensitively and with attributes. A <header> tag is not a head,
    // so in that case the meta goes at the very start.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(with_policy(row.html, "default-src 'self'"), row.expected);
    }
}

TEST(WithPolicy, EscapesThePolicyForItsAttribute) {
    // Quote, ampersand and less-than become entities, so the policy cannot end the content
    // attribute early. With empty HTML, the result is the meta alone.
    EXPECT_EQ(
        with_policy("", R"(a"b&c<d)"),
        QByteArray(R"(<meta http-equiv="Content-Security-Policy" content="a&quot;b&amp;c&lt;d">)"));
}

TEST(PageUrl, IsTheIndexOnTheAppHost) {
    EXPECT_EQ(page_url(), QStringLiteral("corvane://app/index.html"));
}

}  // namespace
}  // namespace corvane::app::desktop
