#include "page_lifecycle.h"

#include <QEvent>
#include <QTimer>
#include <utility>

namespace corvane::app::desktop {

PageLifecycle::PageLifecycle(QWidget* view, QWebEnginePage* page, QUrl url, QObject* parent)
    : QObject(parent), view_(view), page_(page), url_(std::move(url)) {
    view_->installEventFilter(this);
    if (view_->isVisible()) on_shown();
}

bool PageLifecycle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        if (event->type() == QEvent::Show) {
            on_shown();
        } else if (event->type() == QEvent::Hide) {
            // The view tells the page it is hidden when it handles this event, after this filter;
            // the engine discards only a page that is not visible.
            QTimer::singleShot(0, this, &PageLifecycle::on_hidden);
        }
    }
    return false;
}

void PageLifecycle::on_shown() {
    if (page_ == nullptr) return;
    if (!loaded_) {
        loaded_ = true;
        page_->load(url_);
    } else if (page_->lifecycleState() != QWebEnginePage::LifecycleState::Active) {
        page_->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    }
}

void PageLifecycle::on_hidden() {
    if (page_ == nullptr || view_ == nullptr || view_->isVisible() || !loaded_) return;
    if (page_->lifecycleState() == QWebEnginePage::LifecycleState::Discarded) return;
    page_->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
}

}  // namespace corvane::app::desktop
