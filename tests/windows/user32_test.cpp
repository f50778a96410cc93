// The user32 entry points bound from the system directory work like the ones they stand for.
#include "win/user32.hpp"

#include "tests/windows/support/process.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace qp {
namespace {

using namespace std::chrono_literals;

TEST(User32, ShowWindowChangesVisibility) {
    HWND window = CreateWindowExW(0, L"STATIC", L"qp user32 test", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                  100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(showWindow(window, SW_SHOW)); // it was hidden before
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_TRUE(showWindow(window, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(window));
    DestroyWindow(window);
    EXPECT_FALSE(showWindow(window, SW_SHOW)); // no such window any more
}

TEST(User32, MessageBoxReturnsTheButtonChosen) {
    int result = -1;
    std::thread box([&] { result = messageBox(nullptr, L"line one\nline two", L"qp box", 0x31); });
    HWND dialog = nullptr;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            dialog = FindWindowW(L"#32770", L"qp box");
            return dialog != nullptr;
        },
        20s));
    if (dialog != nullptr) {
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        EXPECT_NE(cancel, nullptr);
        SendMessageW(cancel, BM_CLICK, 0, 0);
    }
    box.join();
    EXPECT_EQ(result, IDCANCEL);
}

} // namespace
} // namespace qp
