// The shared data lock: under Wine the slim reader/writer lock, natively the standard one it
// stands in for; both must give the same guarantees.
#include "win/slim_lock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace qp {
namespace {

TEST(SlimLock, SharedHoldersDoNotWaitForEachOther) {
    SlimLock lock;
    std::shared_lock first(lock);
    // Were shared holding exclusive, this thread would wait forever (the test then times out).
    std::thread second([&lock] { std::shared_lock again(lock); });
    second.join();
}

TEST(SlimLock, ExclusiveHolderShutsOutReadersAndWriters) {
    SlimLock lock;
    long long left = 0;
    long long right = 0; // always equal to left whenever the lock is free
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                std::lock_guard writer(lock);
                ++left;
                std::this_thread::yield();
                ++right;
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                std::shared_lock reader(lock);
                if (left != right) {
                    ++torn;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(left, 40000);
    EXPECT_EQ(right, 40000);
}

} // namespace
} // namespace qp
