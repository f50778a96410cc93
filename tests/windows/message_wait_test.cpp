// The message loop's wait for the next message or a time, whichever comes first: the wait before
// the browser is started again. The quit message ends it at once, however far the time, so closing
// the window while a retry waits ends the program then and there.
#include "shell/message_loop.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace qp::webview {
namespace {

using namespace std::chrono_literals;

// Takes whatever earlier cases left in the thread's queue, the quit message included.
void drainQueue() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}

TEST(MessageWait, EndsAtTheFirstMessageOrTheTimeWhicheverComesFirst) {
    const auto farAway = 30s;
    const struct {
        const char* name;
        std::function<void()> before; // on the waiting thread, before the wait
        bool quitFromAnotherThread;   // posted 100 ms into the wait
        std::chrono::milliseconds due;
        Next expected;
        UINT message; // of Next::message
    } cases[] = {
        {"quit before a far time", [] { PostQuitMessage(0); }, false, farAway, Next::quit, 0},
        {"quit while waiting for a far time", [] {}, true, farAway, Next::quit, 0},
        {"another message before a far time",
         [] { PostThreadMessageW(GetCurrentThreadId(), WM_APP + 7, 0, 0); }, false, farAway,
         Next::message, WM_APP + 7},
        {"a time already past", [] {}, false, -1ms, Next::due, 0},
        {"a near time", [] {}, false, 100ms, Next::due, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        drainQueue();
        c.before();
        const DWORD thread = GetCurrentThreadId();
        std::thread poster;
        if (c.quitFromAnotherThread) {
            poster = std::thread([thread] {
                std::this_thread::sleep_for(100ms);
                PostThreadMessageW(thread, WM_QUIT, 0, 0);
            });
        }
        MSG message{};
        const auto started = recoveryClock();
        const Next next = nextMessageBefore(message, started + c.due);
        const auto waited = recoveryClock() - started;
        if (poster.joinable()) {
            poster.join();
        }
        EXPECT_EQ(next, c.expected);
        if (next == Next::message) {
            EXPECT_EQ(message.message, c.message);
        }
        EXPECT_LT(waited, 10s) << "waited for the far time";
        if (c.expected == Next::due) {
            EXPECT_GE(waited, c.due) << "woke before the time";
        }
    }
    drainQueue();
}

} // namespace
} // namespace qp::webview
