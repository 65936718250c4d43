/*
 * Hands instance messages across threads under one mutex: held as pending before attach, posted as
 * queued calls on the context's thread after it.
 */
#include "show_requests.h"

#include <QMetaObject>
#include <utility>

namespace corvane::app::desktop {

void ShowRequests::request(InstanceMessage message) {
    std::lock_guard lock(mutex_);
    if (context_) {
        queue_locked(std::move(message));
    } else {
        pending_ = std::move(message);
    }
}

void ShowRequests::attach(QObject* context, std::function<void(const InstanceMessage&)> handle) {
    std::lock_guard lock(mutex_);
    context_ = context;
    handle_ = std::move(handle);
    if (pending_ && context_) {
        queue_locked(*std::exchange(pending_, std::nullopt));
    }
}

void ShowRequests::queue_locked(InstanceMessage message) {
    // The handler is copied into the call, so a later attach does not change requests already
    // queued.
    QMetaObject::invokeMethod(
        context_.data(), [handle = handle_, message = std::move(message)] { handle(message); },
        Qt::QueuedConnection);
}

}  // namespace corvane::app::desktop
