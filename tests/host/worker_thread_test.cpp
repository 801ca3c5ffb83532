// SPDX-License-Identifier: GPL-3.0-or-later
// The worker thread: jobs run in the order posted, the waits hold until they should, and
// an end while jobs are queued lets the running one finish and drops the rest.
#include "host/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <vector>

namespace velmorak::testing {
namespace {

using host::WorkerThread;

TEST(WorkerThreadTest, RunsTheJobsInTheOrderPostedAndWaitHoldsUntilAllEnded) {
    std::vector<int> order;  // touched by the worker alone until Wait returns
    WorkerThread worker;
    for (int i = 0; i < 200; ++i) worker.Post([&order, i] { order.push_back(i); });
    worker.Wait();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
}

TEST(WorkerThreadTest, WaitUntilPendingReturnsOnceNoMoreThanThatManyAreLeft) {
    WorkerThread worker;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> ran{0};
    worker.Post([gate, &ran] {
        gate.wait();
        ++ran;
    });
    worker.Post([&ran] { ++ran; });
    // Two pending: a wait for two returns at once, a wait for one only once the gate opens.
    worker.WaitUntilPending(2);
    EXPECT_EQ(ran.load(), 0);
    auto waited = std::async(std::launch::async, [&worker] { worker.WaitUntilPending(1); });
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release.set_value();
    waited.get();
    worker.Wait();
    EXPECT_EQ(ran.load(), 2);
}

TEST(WorkerThreadTest, EndingLetsTheRunningJobFinishAndDropsThoseNotStarted) {
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<bool> firstEnded{false};
    std::atomic<bool> secondRan{false};
    auto worker = std::make_unique<WorkerThread>();
    worker->Post([&] {
        started.set_value();
        gate.wait();
        firstEnded = true;
    });
    worker->Post([&] { secondRan = true; });
    started.get_future().wait();
    auto ending = std::async(std::launch::async, [&worker] { worker.reset(); });
    EXPECT_EQ(ending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release.set_value();
    ending.get();
    EXPECT_TRUE(firstEnded);
    EXPECT_FALSE(secondRan);
}

}  // namespace
}  // namespace velmorak::testing
