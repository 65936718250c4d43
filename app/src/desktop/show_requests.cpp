#include "show_requests.h"

#include <QMetaObject>

namespace corvane::app::desktop {

void ShowRequests::request() {
    std::lock_guard lock(mutex_);
    if (context_) {
        queue_locked();
    } else {
        pending_ = true;
    }
}

void ShowRequests::attach(QObject* context, std::function<void()> show) {
    std::lock_guard lock(mutex_);
    context_ = context;
    show_ = std::move(show);
    if (pending_ && context_) {
        pending_ = false;
        queue_locked();
    }
}

void ShowRequests::queue_locked() {
    QMetaObject::invokeMethod(context_.data(), show_, Qt::QueuedConnection);
}

}  // namespace corvane::app::desktop
