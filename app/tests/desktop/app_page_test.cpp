/*
 * Tests `keep_only`, which trims a QMenu down to a given list of its actions and tidies the
 * separators left behind. Each case spells a menu as texts, builds a real QMenu from it, and maps
 * each text to its action. It passes the chosen actions to keep_only and compares the spelled
 * result. Across the cases, separators never lead or trail, runs of them collapse to one, and
 * unkept submenus go.
 */
#include "app_page.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <map>
#include <string>
#include <vector>

namespace corvane::app::desktop {
namespace {

// A menu spelled as entry texts, "-" for a separator and "Name>" for a submenu's entry.
struct TrimCase {
    // Also used as the generated test name, so it must be a valid identifier.
    const char* name;
    std::vector<const char*> menu;
    // Each text must name a non-separator entry of `menu`; otherwise the lookup in the test
    // throws.
    std::vector<const char*> kept;
    std::vector<const char*> want;
};

QStringList texts(const std::vector<const char*>& spelled) {
    QStringList out;
    for (const char* s : spelled) out << QString::fromUtf8(s);
    return out;
}

class KeepOnly : public testing::TestWithParam<TrimCase> {};

// The inverse of the case spelling: separators become "-" and a submenu's action gets ">" appended
// to its title.
QStringList spelled(const QMenu& menu) {
    QStringList out;
    for (const QAction* a : menu.actions()) {
        out << (a->isSeparator() ? QStringLiteral("-") : a->menu() ? a->text() + u'>' : a->text());
    }
    return out;
}

TEST_P(KeepOnly, LeavesTheKeptEntriesAndTidySeparators) {
    const TrimCase& c = GetParam();
    QMenu menu;
    std::map<QString, QAction*> by_text;
    for (const QString& entry : texts(c.menu)) {
        if (entry == QLatin1String("-")) {
            menu.addSeparator();
        } else if (entry.endsWith(u'>')) {
            // The submenu is titled without the ">", but its action is stored under the spelled
            // key so kept lists can name it.
            by_text[entry] = menu.addMenu(entry.chopped(1))->menuAction();
        } else {
            by_text[entry] = menu.addAction(entry);
        }
    }
    QList<QAction*> kept;
    // The lookup uses at(), which throws for a text that is not an entry; separators are never in
    // by_text, so they cannot be kept.
    for (const QString& k : texts(c.kept)) kept << by_text.at(k);

    // For example, in the editing case Undo, Redo, "-", "-", Cut… becomes Undo, Redo, "-", Cut…,
    // and the "-" before Inspect goes with Inspect.
    keep_only(menu, kept);
    EXPECT_EQ(spelled(menu), texts(c.want));
}

// The engine's menus as it builds them for this page: page entries when nothing is selected,
// copy when text is; view page source after a separator in both.
INSTANTIATE_TEST_SUITE_P(
    Menus, KeepOnly,
    testing::Values(
        TrimCase{"PageEntriesOnlyLeaveNothing",
                 {"Back", "Forward", "Reload", "Save page", "-", "View page source"},
                 {},
                 {}},
        TrimCase{"SelectionLeavesCopy", {"Copy", "-", "View page source"}, {"Copy"}, {"Copy"}},
        TrimCase{
            "LinkEntriesGo",
            {"Copy", "-", "Open link in new tab", "Copy link address", "-", "View page source"},
            {"Copy"},
            {"Copy"}},
        TrimCase{
            "EditingEntriesKeepOneSeparatorBetweenGroups",
            {"Undo", "Redo", "-", "-", "Cut", "Copy", "Paste", "-", "Select all", "-", "Inspect"},
            {"Undo", "Redo", "Cut", "Copy", "Paste", "Select all"},
            {"Undo", "Redo", "-", "Cut", "Copy", "Paste", "-", "Select all"}},
        TrimCase{"LeadingSeparatorsGo", {"-", "Back", "-", "Copy"}, {"Copy"}, {"Copy"}},
        TrimCase{"SubmenusGo", {"Spelling>", "-", "Paste"}, {"Paste"}, {"Paste"}}),
    [](const testing::TestParamInfo<TrimCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::app::desktop
