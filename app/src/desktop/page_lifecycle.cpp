#include "page_lifecycle.h"

#include <QBuffer>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <utility>

namespace corvane::app::desktop {
namespace {

QColor background_of(const QWidget& view) {
    return view.palette().color(QPalette::Window);
}

}  // namespace

PageLifecycle::PageLifecycle(QWidget* view, QWebEnginePage* page, QUrl url, QObject* parent)
    : QObject(parent), view_(view), page_(page), url_(std::move(url)) {
    view_->installEventFilter(this);
    cover_limit_.setSingleShot(true);
    cover_limit_.setInterval(kCoverLimitMs);
    connect(&cover_limit_, &QTimer::timeout, this, &PageLifecycle::uncover);
    connect(page_, &QWebEnginePage::loadFinished, this, &PageLifecycle::on_loaded);
    connect(page_, &QWebEnginePage::renderProcessTerminated, this, &PageLifecycle::uncover);
    if (view_->isVisible()) on_shown();
}

bool PageLifecycle::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        if (event->type() == QEvent::Show) {
            on_shown();
        } else if (event->type() == QEvent::Hide) {
            keep_last_frame();
            // The view tells the page it is hidden when it handles this event, after this filter;
            // the engine discards only a page that is not visible.
            QTimer::singleShot(0, this, &PageLifecycle::on_hidden);
        }
    } else if (watched == painter_ && event->type() == QEvent::Paint) {
        // The first frame the engine paints after the load holds the page: the cover goes once
        // this one is on the screen.
        painter_->removeEventFilter(this);
        painter_ = nullptr;
        QTimer::singleShot(0, this, &PageLifecycle::uncover);
    }
    return false;
}

void PageLifecycle::on_shown() {
    if (page_ == nullptr) return;
    if (!loaded_) {
        loaded_ = true;
        page_->load(url_);
    } else if (page_->lifecycleState() != QWebEnginePage::LifecycleState::Active) {
        // The scheme a discarded page missed is applied as it comes back, before the cover is
        // chosen.
        page_->setLifecycleState(QWebEnginePage::LifecycleState::Active);
        cover();
    }
    last_frame_.clear();
}

void PageLifecycle::on_hidden() {
    if (page_ == nullptr || view_ == nullptr || view_->isVisible() || !loaded_) return;
    if (page_->lifecycleState() == QWebEnginePage::LifecycleState::Discarded) return;
    page_->setLifecycleState(QWebEnginePage::LifecycleState::Discarded);
}

void PageLifecycle::keep_last_frame() {
    last_frame_.clear();
    // Only a page that has painted; a cover still up is not the page.
    if (page_ == nullptr || !loaded_ || cover_limit_.isActive() ||
        page_->lifecycleState() != QWebEnginePage::LifecycleState::Active) {
        return;
    }
    const QImage frame = view_->grab().toImage();
    if (frame.isNull()) return;
    QBuffer buffer(&last_frame_);
    buffer.open(QIODevice::WriteOnly);
    // The frame is mostly flat colour: some 60 KB where the pixels take 1.5 MB, written in about
    // 10 ms at this level and read back in 5.
    if (!frame.save(&buffer, "PNG", 80)) {
        last_frame_.clear();
        return;
    }
    last_size_ = view_->size();
    last_background_ = background_of(*view_);
}

void PageLifecycle::cover() {
    if (last_frame_.isEmpty() || last_size_ != view_->size() ||
        last_background_ != background_of(*view_)) {
        return;
    }
    QPixmap frame;
    if (!frame.loadFromData(last_frame_, "PNG")) return;
    if (cover_ == nullptr) {
        cover_ = new QLabel(view_);
        // Clicks reach the page under it.
        cover_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    cover_->setPixmap(frame);
    cover_->setGeometry(view_->rect());
    cover_->raise();
    cover_->show();
    cover_limit_.start();
}

void PageLifecycle::on_loaded(bool ok) {
    if (!cover_limit_.isActive()) return;
    if (!ok) {
        uncover();
        return;
    }
    painter_ = view_->focusProxy();
    if (painter_ == nullptr) {
        uncover();
        return;
    }
    painter_->installEventFilter(this);
}

void PageLifecycle::uncover() {
    cover_limit_.stop();
    if (painter_ != nullptr) painter_->removeEventFilter(this);
    painter_ = nullptr;
    if (cover_ == nullptr) return;
    // The frame goes with the widget: nothing of it stays while the page is shown.
    delete cover_.data();
}

}  // namespace corvane::app::desktop
