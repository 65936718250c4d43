// The web page of the main window and the view that shows it: it only ever shows the embedded
// page, and offers nothing a browser would offer beside it.
#pragma once

#include <QList>
#include <QWebEnginePage>
#include <QWebEngineView>

class QAction;
class QMenu;

namespace corvane::app::desktop {

// Accepts a navigation only to the page scheme; links, redirects and typed URLs to anything else
// are refused, and the page cannot open windows (createWindow keeps its default: none).
class AppPage final : public QWebEnginePage {
    Q_OBJECT
  public:
    using QWebEnginePage::QWebEnginePage;

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
};

// The main window's web view. Its context menu holds only the engine's editing entries (copy a
// selection, and cut, paste, undo, redo, select all where the page has something editable); the
// page entries of a browser (back, forward, reload, save page, view page source, link and media
// entries) are left out, and with nothing left no menu opens. UI thread only.
class AppView final : public QWebEngineView {
    Q_OBJECT
  public:
    using QWebEngineView::QWebEngineView;

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// Removes from `menu` every action that is not in `kept` (a submenu's entry too), then the
// separators that would open or close the menu or follow another separator. The removed actions
// are not deleted: `menu` may not own them.
void keep_only(QMenu& menu, const QList<QAction*>& kept);

}  // namespace corvane::app::desktop
