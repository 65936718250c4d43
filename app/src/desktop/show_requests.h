// Carries second launches from the single-instance listener thread to the event-loop thread, where
// the host's handler brings the main window forward.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <mutex>
#include <optional>

#include "corvane/app/single_instance.h"

namespace corvane::app::desktop {

// request() may be called on any thread, also before the event loop exists; the handler runs on
// the thread of the context object once attach() has been called, and a request made before that
// is delivered at attach() (several such requests count as one: the latest).
class ShowRequests {
  public:
    void request(InstanceMessage message);
    // `context` is a QObject living on the event-loop thread; `handle` runs there, queued. A null
    // context detaches: later requests are only remembered.
    void attach(QObject* context, std::function<void(const InstanceMessage&)> handle);

  private:
    void queue_locked(InstanceMessage message);

    std::mutex mutex_;
    QPointer<QObject> context_;
    std::function<void(const InstanceMessage&)> handle_;
    std::optional<InstanceMessage> pending_;
};

}  // namespace corvane::app::desktop
