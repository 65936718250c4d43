// Carries "show the main window" from the single-instance listener thread to the event-loop thread.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <mutex>

namespace corvane::app::desktop {

// request() may be called on any thread, also before the event loop exists; the show runs on the
// thread of the context object once attach() has been called, and a request made before that is
// delivered at attach().
class ShowRequests {
public:
    void request();
    // `context` is a QObject living on the event-loop thread; `show` runs there, queued. A null
    // context detaches: later requests are only remembered.
    void attach(QObject* context, std::function<void()> show);

private:
    void queue_locked();

    std::mutex mutex_;
    QPointer<QObject> context_;
    std::function<void()> show_;
    bool pending_ = false;
};

}  // namespace corvane::app::desktop
