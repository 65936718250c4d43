/*
 * Tests Guarded, a value behind a lock that is handed out through lock(). A holder left by an
 * exception poisons the value. Every later lock() then prints the message to stderr and throws
 * ThreadEnded, and run_thread catches that so only the thread that meets the poison ends.
 */
#include "corvane/shell/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace corvane::shell {
namespace {

TEST(Guarded, GivesAccessUnderTheLock) {
    Guarded<int> value(41, "value poisoned");
    {
        // The block scope ends this handle before the value is locked again below.
        auto locked = value.lock();
        *locked += 1;
    }
    EXPECT_EQ(*value.lock(), 42);
    EXPECT_FALSE(value.poisoned());
}

TEST(Guarded, ExceptionCaughtInsideTheSectionDoesNotPoison) {
    Guarded<std::string> value("a", "value poisoned");
    {
        auto locked = value.lock();
        // The exception is caught while the handle is still alive, so the section ends normally
        // and nothing is poisoned.
        try {
            throw std::runtime_error("handled");
        } catch (const std::runtime_error&) {
            *locked += "b";
        }
    }
    EXPECT_FALSE(value.poisoned());
    EXPECT_EQ(*value.lock(), "ab");
}

TEST(Guarded, SectionLeftByAnExceptionPoisonsEveryLaterLocker) {
    Guarded<int> value(0, "web state poisoned");
    EXPECT_THROW(
        {
            auto locked = value.lock();
            *locked = 1;
            throw std::runtime_error("holder fails");
        },
        std::runtime_error);
    EXPECT_TRUE(value.poisoned());

    testing::internal::CaptureStderr();
    // Two attempts show the poison lasts: each attempt prints the message again and throws again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            auto locked = value.lock();
            ADD_FAILURE() << "a poisoned state must not be handed out";
        } catch (const ThreadEnded& ended) {
            EXPECT_EQ(ended.message, "web state poisoned");
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "web state poisoned\nweb state poisoned\n");
}

TEST(GuardedConcurrency, PoisonEndsOnlyTheThreadThatMeetsIt) {
    Guarded<int> value(0, "executor poisoned");
    std::thread poisoner([&] {
        try {
            auto locked = value.lock();
            throw std::runtime_error("dies holding the lock");
        } catch (const std::runtime_error&) {
        }
    });
    poisoner.join();

    testing::internal::CaptureStderr();
    bool reached_after_lock = false;
    bool body_returned = false;
    std::thread victim([&] {
        // run_thread absorbs ThreadEnded, so the lambda stops at lock() but the thread body goes
        // on and sets body_returned.
        run_thread([&] {
            auto locked = value.lock();
            reached_after_lock = true;
        });
        body_returned = true;
    });
    victim.join();
    EXPECT_FALSE(reached_after_lock);
    EXPECT_TRUE(body_returned);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "executor poisoned\n");
}

TEST(GuardedConcurrency, SerialisesHolders) {
    // Four threads each add 1 ten thousand times; with holders serialised no increment is lost,
    // giving 40000.
    Guarded<long> counter(0, "counter poisoned");
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int n = 0; n < 10000; ++n) {
                auto locked = counter.lock();
                *locked = *locked + 1;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(*counter.lock(), 40000);
}

}  // namespace
}  // namespace corvane::shell
