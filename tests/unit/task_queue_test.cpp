#include "shell/task_queue.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace qp {
namespace {

TEST(TaskQueue, TakesEverythingInQueueOrderAndLeavesItEmpty) {
    TaskQueue queue;
    std::vector<int> ran;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(queue.push([&ran, i] { ran.push_back(i); }));
    }
    for (Task& task : queue.takeAll()) {
        task();
    }
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(queue.takeAll().empty());
}

TEST(TaskQueue, TaskQueuedByARunningTaskWaitsForTheNextTake) {
    TaskQueue queue;
    std::vector<int> ran;
    ASSERT_TRUE(queue.push([&] {
        ran.push_back(1);
        (void)queue.push([&ran] { ran.push_back(2); });
    }));
    for (Task& task : queue.takeAll()) {
        task();
    }
    EXPECT_EQ(ran, (std::vector<int>{1}));
    for (Task& task : queue.takeAll()) {
        task();
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(TaskQueue, PushesFromManyThreadsAreAllKept) {
    TaskQueue queue;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&queue] {
            for (int i = 0; i < 1000; ++i) {
                (void)queue.push([] {});
            }
        });
    }
    std::size_t taken = 0;
    while (taken < 4000) {
        taken += queue.takeAll().size();
        if (taken < 4000) {
            std::this_thread::yield();
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(taken, 4000u);
    EXPECT_TRUE(queue.takeAll().empty());
}

} // namespace
} // namespace qp
