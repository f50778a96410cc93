/*
 * Checks the queue that gathers tasks pushed from any thread and hands them out through take(n),
 * which removes up to n tasks from the front in push order. Each test pushes lambdas that record
 * into a local vector, then takes a batch and runs it itself. take never runs anything, so a task
 * runs only when the caller invokes it.
 */
#include "shell/task_queue.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qp {
namespace {

// Passed to take as a count that no queue reaches, so a take with it empties the queue.
constexpr std::size_t all = std::numeric_limits<std::size_t>::max();

// Runs the tasks taken, in order, and gives what they noted.
std::vector<std::string> run(std::vector<Task> tasks, std::vector<std::string>& ran) {
    for (Task& task : tasks) {
        task();
    }
    // Clearing ran while returning it means each later check sees only the tasks of its own take.
    return std::exchange(ran, {});
}

TEST(TaskQueue, TakesEverythingInQueueOrderAndLeavesItEmpty) {
    TaskQueue queue;
    std::vector<int> ran;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(queue.push([&ran, i] { ran.push_back(i); }));
    }
    for (Task& task : queue.take(all)) {
        task();
    }
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(queue.take(all).empty());
}

TEST(TaskQueue, TaskQueuedByARunningTaskWaitsForTheNextTake) {
    TaskQueue queue;
    std::vector<int> ran;
    ASSERT_TRUE(queue.push([&] {
        ran.push_back(1);
        (void)queue.push([&ran] { ran.push_back(2); });
    }));
    // The inner push happens while this batch runs, after the take has already removed the batch,
    // so only task 1 runs here.
    for (Task& task : queue.take(all)) {
        task();
    }
    EXPECT_EQ(ran, (std::vector<int>{1}));
    for (Task& task : queue.take(all)) {
        task();
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

// A bounded take leaves the rest queued, in order, ahead of what is queued after it.
TEST(TaskQueue, ABoundedTakeLeavesTheRestInOrderForTheNext) {
    TaskQueue queue;
    std::vector<std::string> ran;
    auto named = [&ran](std::string name) {
        return [&ran, name] {
            ran.push_back(name);
        };
    };
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        ASSERT_TRUE(queue.push(named(name)));
    }
    EXPECT_EQ(run(queue.take(2), ran), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(queue.empty());
    ASSERT_TRUE(queue.push(named("queued later")));
    // A take of zero returns nothing and leaves c, d, e and the later task queued in order.
    EXPECT_EQ(run(queue.take(0), ran), std::vector<std::string>{});
    EXPECT_EQ(run(queue.take(2), ran), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(run(queue.take(5), ran), (std::vector<std::string>{"e", "queued later"}));
    EXPECT_TRUE(queue.empty());
    EXPECT_TRUE(queue.take(5).empty());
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
    // Takes while the four pushers still run, until all 4 × 1000 tasks have come out across
    // several takes.
    while (taken < 4000) {
        taken += queue.take(all).size();
        if (taken < 4000) {
            std::this_thread::yield();
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(taken, 4000u);
    EXPECT_TRUE(queue.take(all).empty());
}

} // namespace
} // namespace qp
