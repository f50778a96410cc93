// The prompt's parts, run in this test process: the box as Windows shows it, and the hidden,
// unwaited rundll32 that opens an address.
#include "app/prompt.hpp"
#include "product/identity.hpp"
#include "win/path_rules.hpp"

#include "tests/windows/support/message_box.hpp"
#include "tests/windows/support/recorder.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace qp::test {
namespace {

using namespace std::chrono_literals;

// Shows msgBox on another thread and answers it with a button once it is there.
int answerMessageBox(std::string_view text, std::string_view caption, unsigned flags, int button,
                     MessageBoxView& seen) {
    // -1 remains as the result only if msgBox never returns a value.
    int result = -1;
    // The lambda captures locals by reference, which is sound because join runs before they go out
    // of scope.
    std::thread box([&] { result = msgBox(text, caption, flags); });
    HWND dialog = waitForMessageBox(GetCurrentProcessId(), 20s);
    EXPECT_NE(dialog, nullptr);
    if (dialog != nullptr) {
        seen = inspectMessageBox(dialog);
        // Clicking closes the box, so msgBox returns that button's id and the thread can be
        // joined.
        clickButton(dialog, button);
    }
    box.join();
    return result;
}

// The test expects flags 0x31 to give OK and Cancel buttons and the warning icon.
TEST(Prompt, MessageBoxHasTextCaptionButtonsAndIcon) {
    MessageBoxView seen;
    EXPECT_EQ(
        answerMessageBox("first line\n\nsecond \xE2\x80\x99line", "qp caption", 0x31, IDOK, seen),
        IDOK);
    EXPECT_EQ(seen.caption, L"qp caption");
    EXPECT_EQ(seen.text, L"first line\n\nsecond \x2019line");
    EXPECT_EQ(seen.buttonIds, (std::vector<int>{IDOK, IDCANCEL}));
    EXPECT_EQ(seen.icon, LoadIconW(nullptr, IDI_WARNING));
}

TEST(Prompt, TextHoldingZeroIsPassedAsNullPointer) {
    MessageBoxView seen;
    EXPECT_EQ(answerMessageBox(std::string_view("a\0b", 3), "qp zero", 0x31, IDCANCEL, seen),
              IDCANCEL);
    EXPECT_EQ(seen.caption, L"qp zero");
    // Text containing a zero is shown as empty, as the test's name says, because a null pointer is
    // passed instead.
    EXPECT_EQ(seen.text, L"");
}

TEST(Prompt, OpenUrlStartsHiddenRundll32WithoutWaiting) {
    RecorderFolder recorder;
    // The 3000 ms sleep keeps the child unfinished when openURL returns, unless its record has not
    // been written yet.
    ScopedEnvironment env(recorder.env(3000));
    openURL(runtimeDownloadURL);
    auto records = recorder.recordings();
    EXPECT_TRUE(records.empty() || !records[0].finished);
    ASSERT_TRUE(waitUntil([&] { return !recorder.recordings().empty(); }, 20s));
    // The test waits for the finished mark so that the arguments and window state are read from a
    // complete record.
    ASSERT_TRUE(waitUntil([&] { return recorder.recordings()[0].finished; }, 20s));
    records = recorder.recordings();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(samePath(records[0].moduleFileName, recorder.folder() + L"\\rundll32.exe"));
    EXPECT_EQ(records[0].arguments, (std::vector<std::wstring>{L"url.dll,FileProtocolHandler",
                                                               std::wstring(runtimeDownloadURL)}));
    EXPECT_EQ(records[0].showWindow, SW_HIDE);
    waitForRecorderExit(records[0]);
}

TEST(Prompt, OpenUrlWithoutRundll32IsQuiet) {
    TempDir empty;
    // PATH holds only an empty folder, so no rundll32 can be found.
    ScopedEnvironment env({{L"PATH", empty.path()}});
    // The test passes if the call returns.
    openURL(runtimeDownloadURL); // nothing to find: returns, nothing else happens
}

} // namespace
} // namespace qp::test
