#include "show_requests.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <thread>

namespace corvane::app::desktop {
namespace {

// Runs the event loop until `done` or a generous bound of rounds; the requests are queued events.
template <typename Pred>
bool process_until(Pred done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return done();
}

TEST(ShowRequestsConcurrency, ARequestFromAnotherThreadRunsOnTheEventLoopThread) {
    QObject context;
    ShowRequests requests;
    std::thread::id ran_on;
    int runs = 0;
    requests.attach(&context, [&] {
        ran_on = std::this_thread::get_id();
        ++runs;
    });
    std::thread([&] { requests.request(); }).join();
    EXPECT_EQ(runs, 0) << "queued, not run on the requesting thread";
    ASSERT_TRUE(process_until([&] { return runs == 1; }));
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(ShowRequestsConcurrency, ARequestBeforeTheLoopExistsIsDeliveredOnceAtAttach) {
    QObject context;
    ShowRequests requests;
    std::thread([&] {
        requests.request();
        requests.request();
    }).join();
    int runs = 0;
    requests.attach(&context, [&] { ++runs; });
    ASSERT_TRUE(process_until([&] { return runs >= 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace corvane::app::desktop
