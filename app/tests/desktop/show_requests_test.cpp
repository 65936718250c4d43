/*
 * Tests ShowRequests, which carries a later launch's InstanceMessage to a handler attached with a
 * QObject context. request may be called from another thread, and the handler runs afterwards as a
 * queued event on the event loop's thread. Requests made before attach are kept, and only the
 * latest is delivered, once, when attach is called. After attaching a null context, requests are
 * only remembered and the handler no longer runs.
 */
#include "show_requests.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <thread>
#include <vector>

namespace corvane::app::desktop {
namespace {

// Runs the event loop until `done` or a generous bound of rounds; the requests are queued events.
template <typename Pred>
bool process_until(Pred done) {
    // At most 1000 rounds of up to 10 ms each.
    for (int i = 0; i < 1000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

const InstanceMessage kLaunch{"/home/u", {"corvane", "--minimized"}};

TEST(ShowRequestsConcurrency, ARequestFromAnotherThreadRunsOnTheEventLoopThreadWithItsMessage) {
    QObject context;
    ShowRequests requests;
    std::thread::id ran_on;
    std::vector<InstanceMessage> handled;
    requests.attach(&context, [&](const InstanceMessage& message) {
        ran_on = std::this_thread::get_id();
        handled.push_back(message);
    });
    // The thread is joined first, so the request has certainly been made before the checks.
    std::thread([&] { requests.request(kLaunch); }).join();
    EXPECT_TRUE(handled.empty()) << "queued, not run on the requesting thread";
    ASSERT_TRUE(process_until([&] { return handled.size() == 1; }));
    // The handler ran on the test's own thread, where the event loop is processed.
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_EQ(handled[0], kLaunch);
}

TEST(ShowRequestsConcurrency, RequestsBeforeTheLoopExistsAreDeliveredOnceAtAttach) {
    QObject context;
    ShowRequests requests;
    const InstanceMessage latest{"/w", {"corvane"}};
    std::thread([&] {
        requests.request(kLaunch);
        requests.request(latest);
    }).join();
    std::vector<InstanceMessage> handled;
    requests.attach(&context, [&](const InstanceMessage& message) { handled.push_back(message); });
    ASSERT_TRUE(process_until([&] { return !handled.empty(); }));
    // One more round of events, so a second, duplicate delivery would show up.
    QCoreApplication::processEvents();
    // Only the latest request arrives; the earlier kLaunch is replaced, not queued.
    EXPECT_EQ(handled, std::vector<InstanceMessage>{latest});
}

TEST(ShowRequestsConcurrency, AfterDetachingRequestsAreOnlyRemembered) {
    QObject context;
    ShowRequests requests;
    int runs = 0;
    requests.attach(&context, [&](const InstanceMessage&) { ++runs; });
    // A null context with an empty handler detaches.
    requests.attach(nullptr, {});
    std::thread([&] { requests.request(kLaunch); }).join();
    // A fixed ten rounds, since there is no event to wait for when delivery must not happen.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace corvane::app::desktop
