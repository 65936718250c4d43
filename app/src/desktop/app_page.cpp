/*
 * Keeps the main window's page on the embedded page scheme and trims the engine's context menu to
 * its editing entries. AppView hands the standard menu and the page's editing actions to
 * keep_only, then pops the menu up only if something is left.
 */
#include "app_page.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>

#include "page_scheme.h"

namespace corvane::app::desktop {

bool AppPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    // Navigation type and frame are ignored, so the scheme and the host must both match for every
    // frame.
    return url.scheme() == QLatin1String(kPageScheme) && url.host() == QLatin1String(kPageHost);
}

void AppView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    if (!menu) return;
    // The engine's own menu is a browser's: only its editing entries do something in a window
    // that shows one fixed page.
    QWebEnginePage* p = page();
    keep_only(*menu,
              {p->action(QWebEnginePage::Undo), p->action(QWebEnginePage::Redo),
               p->action(QWebEnginePage::Cut), p->action(QWebEnginePage::Copy),
               p->action(QWebEnginePage::Paste), p->action(QWebEnginePage::PasteAndMatchStyle),
               p->action(QWebEnginePage::SelectAll)});
    if (menu->actions().isEmpty()) {
        delete menu;
        return;
    }
    // The popup is not modal and nothing owns the menu, so it deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    menu->popup(event->globalPos());
}

void keep_only(QMenu& menu, const QList<QAction*>& kept) {
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator() && !kept.contains(action)) menu.removeAction(action);
    }
    bool after_entry = false;
    QAction* pending_separator = nullptr;
    // Example: [separator, Copy, separator, separator, Paste, separator] becomes [Copy, separator,
    // Paste]; the trailing separator stays pending until the check after the loop removes it.
    for (QAction* action : menu.actions()) {
        if (!action->isSeparator()) {
            after_entry = true;
            pending_separator = nullptr;
        } else if (!after_entry || pending_separator) {
            menu.removeAction(action);
        } else {
            pending_separator = action;
        }
    }
    if (pending_separator) menu.removeAction(pending_separator);
}

}  // namespace corvane::app::desktop
