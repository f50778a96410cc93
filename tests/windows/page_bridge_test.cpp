// The page bridge seen from the page's side: what comes back for each message it posts.
#include "tests/windows/support/app_run.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <optional>

namespace qp::test {
namespace {

using namespace std::chrono_literals;

const std::string echo = "WebView.PostWebMessageAsString ";
const std::string script = "WebView.ExecuteScript ";
const std::string invalid = "invalid RPC message: ";

std::string replyFor(const std::string& id) {
    return script + "\"window._rpc[" + id + "].resolve(null); window._rpc[" + id +
           "] = undefined\"";
}

// Runs the program until every scripted event is handled, then closes it, so that every reply the
// loop was going to run has run.
void runToEnd(AppRun& app) {
    app.start();
    ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
    ASSERT_NE(app.waitForWindow(), nullptr);
    app.close();
    EXPECT_EQ(app.waitExit(), 0u);
}

std::vector<std::string> bridgeCalls(const AppRun& app) {
    std::vector<std::string> kept;
    for (const std::string& line : app.calls()) {
        if (line.starts_with(echo) || line.starts_with(script) ||
            line.starts_with("Event.WebMessageReceived")) {
            kept.push_back(line);
        }
    }
    return kept;
}

TEST(PageBridge, CallIsEchoedFirstThenAnsweredWithNull) {
    AppRun app;
    const std::wstring call = LR"({"id":7,"method":"anything","params":[1,"two",[3]]})";
    app.script().messageString(call);
    runToEnd(app);
    EXPECT_EQ(bridgeCalls(app), (std::vector<std::string>{"Event.WebMessageReceived 1",
                                                          echo + quotedText(call), replyFor("7")}));
    EXPECT_EQ(app.diagnostics(), std::vector<std::string>{});
}

DWORD guiFlags(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) ? info.flags : 0;
}

bool inMoveSizeLoop(HWND window) {
    return (guiFlags(window) & GUI_INMOVESIZE) != 0;
}

// Modal loops take thread messages and drop them, so a reply whose wake-up went to the thread
// would wait for some later call, and a page that awaits each reply would hang.
TEST(PageBridge, ReplyComesWhileTheUserMovesOrSizesTheWindow) {
    const struct {
        const char* name;
        WPARAM command;
    } cases[] = {{"move", SC_MOVE}, {"size", SC_SIZE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app;
        const std::wstring call = LR"({"id":7,"method":"anything","params":[]})";
        app.script().line("events-in-modal-loop").messageString(call);
        app.start();
        ASSERT_TRUE(app.waitForLog("WebView.Navigate"));
        HWND window = app.waitForWindow();
        ASSERT_NE(window, nullptr);
        // As the system menu starts them; a maximised window is neither moved nor sized.
        ASSERT_TRUE(PostMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0));
        ASSERT_TRUE(PostMessageW(window, WM_SYSCOMMAND, c.command, 0));
        ASSERT_TRUE(waitUntil([&] { return inMoveSizeLoop(window); }, 10s));

        EXPECT_TRUE(app.waitForLog(replyFor("7")));
        EXPECT_TRUE(inMoveSizeLoop(window)) << "the loop ended before the reply came";

        // Escape ends the loop (Wine needs two or three presses).
        for (int press = 0; press < 10 && inMoveSizeLoop(window); ++press) {
            EXPECT_TRUE(PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0));
            (void)waitUntil([&] { return !inMoveSizeLoop(window); }, 500ms);
        }
        ASSERT_FALSE(inMoveSizeLoop(window));
        ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
        app.close();
        EXPECT_EQ(app.waitExit(), 0u);
        // Once, in order.
        EXPECT_EQ(bridgeCalls(app),
                  (std::vector<std::string>{"Event.WebMessageReceived 1", echo + quotedText(call),
                                            replyFor("7")}));
    }
}

TEST(PageBridge, PlainTextIsEchoedAndReportedWithoutScript) {
    AppRun app;
    app.script().messageString(L"hello");
    runToEnd(app);
    EXPECT_EQ(bridgeCalls(app),
              (std::vector<std::string>{"Event.WebMessageReceived 1", echo + "\"hello\""}));
    auto diagnostics = app.diagnostics();
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_TRUE(diagnostics[0].starts_with(invalid)) << diagnostics[0];
    EXPECT_GT(diagnostics[0].size(), invalid.size()) << "the parser's message is missing";
}

// A message that is not a string reaches the call handler as empty text (invalid) and is not
// echoed: the page posted no string.
TEST(PageBridge, NonStringMessageIsReportedAndNotEchoed) {
    AppRun app;
    app.script().messageJson(R"({"id":9,"method":"m","params":[]})");
    runToEnd(app);
    EXPECT_EQ(bridgeCalls(app), std::vector<std::string>{"Event.WebMessageReceived 1"});
    EXPECT_EQ(app.diagnostics(),
              std::vector<std::string>{invalid + "unexpected end of JSON input"});
}

TEST(PageBridge, MalformedAndEdgeMessagesGetTheirOutcome) {
    constexpr std::size_t depth = 50000;
    const std::wstring open(depth, L'['), close(depth, L']');
    std::wstring hugeParams = LR"({"id":5,"method":"m","params":[)";
    for (int i = 0; i < 20000; ++i) {
        hugeParams += L"0,";
    }
    hugeParams += L"0]}";
    struct Case {
        std::wstring text;
        std::string reply; // the id answered, empty for an invalid message
    };
    const std::vector<Case> cases = {
        {L"", ""},
        {L" \t\r\n", ""},
        {L"[]", ""},
        {L"[1,2]", ""},
        {LR"({"id":1.5})", ""},
        {LR"({"id":1e2})", ""},
        {LR"({"id":-3,"method":"m","params":[]})", "-3"},
        {LR"({"id":9223372036854775808})", ""},
        {LR"({"id":9223372036854775807})", "9223372036854775807"},
        {LR"({"id":1,"id":2})", "2"},
        {LR"({})", "0"},
        {LR"({"id":"7"})", ""},
        {LR"({"id":7,"params":{}})", ""},
        {LR"({"id":7} trailing)", ""},
        {L"{\"id\":8,\"method\":\"\xD800\",\"params\":[]}", "8"}, // lone surrogate, kept
        {L"\xDC00", ""},
        {hugeParams, "5"},
        {L"{\"id\":6,\"params\":" + open + close + L"}", "6"},
        {open, ""},
    };
    AppRun app;
    for (const Case& c : cases) {
        app.script().messageString(c.text);
    }
    runToEnd(app);

    std::vector<std::string> expected;
    std::size_t invalidCount = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        expected.push_back("Event.WebMessageReceived " + std::to_string(i + 1));
        expected.push_back(echo + quotedText(cases[i].text));
        if (cases[i].reply.empty()) {
            ++invalidCount;
        }
    }
    // Replies run from the loop after their events, in the order of the calls.
    std::vector<std::string> replies;
    std::vector<std::string> seen;
    for (const std::string& line : bridgeCalls(app)) {
        (line.starts_with(script) ? replies : seen).push_back(line);
    }
    EXPECT_EQ(seen, expected);
    std::vector<std::string> expectedReplies;
    for (const Case& c : cases) {
        if (!c.reply.empty()) {
            expectedReplies.push_back(replyFor(c.reply));
        }
    }
    EXPECT_EQ(replies, expectedReplies);
    auto diagnostics = app.diagnostics();
    EXPECT_EQ(diagnostics.size(), invalidCount);
    for (const std::string& line : diagnostics) {
        EXPECT_TRUE(line.starts_with(invalid)) << line;
    }
}

TEST(PageBridge, LongMessageIsEchoedWhole) {
    AppRun app;
    app.script().messageStringRepeat(100000, L"ab\xD83D");
    runToEnd(app);
    std::wstring text;
    for (int i = 0; i < 100000; ++i) {
        text += L"ab\xD83D";
    }
    auto echoes = logLinesStartingWith(app.log(), echo);
    ASSERT_EQ(echoes.size(), 1u);
    EXPECT_EQ(echoes[0], echo + quotedText(text));
}

// A reply still queued when the browser process exits belongs to the page that went with it: it
// is dropped, never sent to the dead webview or to the one being started. The stand-in raises the
// call and the exit back to back, as events the browser process sent together; inside a move loop
// the reply's wake-up then comes before the browser is started again, which waits for the loop's
// end, and between two messages of the program's own loop it comes once the start is under way.
TEST(PageBridge, AReplyQueuedWhenTheBrowserExitsIsDropped) {
    const struct {
        const char* name;
        bool inMoveLoop;
    } cases[] = {{"between messages", false}, {"inside a move loop", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppRun app;
        const std::wstring call = LR"({"id":7,"method":"before","params":[]})";
        if (c.inMoveLoop) {
            app.script().line("events-in-modal-loop");
        }
        app.script().line("events-back-to-back").messageString(call).processFailed(0);
        app.start();
        HWND window = app.waitForWindow();
        ASSERT_NE(window, nullptr);
        if (c.inMoveLoop) {
            ASSERT_TRUE(app.waitForLog("WebView.Navigate"));
            ASSERT_TRUE(PostMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0));
            ASSERT_TRUE(PostMessageW(window, WM_SYSCOMMAND, SC_MOVE, 0));
            ASSERT_TRUE(waitUntil([&] { return inMoveSizeLoop(window); }, 10s));
            ASSERT_TRUE(app.waitForLog("Event.ProcessFailed 1 0"));
            Sleep(500); // the loop dispatches the reply's wake-up meanwhile
            EXPECT_TRUE(inMoveSizeLoop(window)) << "the loop ended before the reply's wake-up";
            for (int press = 0; press < 10 && inMoveSizeLoop(window); ++press) {
                EXPECT_TRUE(PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0));
                (void)waitUntil([&] { return !inMoveSizeLoop(window); }, 500ms);
            }
        }
        ASSERT_TRUE(waitUntil(
            [&] { return logLinesStartingWith(app.log(), "WebView.Navigate").size() == 2; }, 30s));
        // The echo went before the exit, from the event's own webview; no reply at all.
        EXPECT_EQ(bridgeCalls(app), (std::vector<std::string>{"Event.WebMessageReceived 1",
                                                              echo + quotedText(call)}));
        EXPECT_TRUE(logLinesStartingWith(app.log(), "Dead.").empty());
        app.close();
        EXPECT_EQ(app.waitExit(), 0u);
    }
}

// A page stuck in a loop has a hundred thousand calls in flight when the user closes the window,
// a backlog that takes the stand-in far longer than the bound below to deliver. The program ends
// all the same (before, it ran on until every call had been echoed and answered), and once its
// window is gone it makes no further call for the page, whatever the runtime still delivers.
TEST(PageBridge, ClosedWithAHundredThousandCallsInFlightItEndsPromptly) {
    constexpr unsigned calls = 100000;
    AppRun app;
    const std::wstring call = LR"({"id":1,"method":"loop","params":[]})";
    app.script().line("message-string-flood " + std::to_string(calls) + " " + jsonLiteral(call));
    app.start();
    HWND window = app.waitForWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil(
        [&] { return logLinesStartingWith(app.log(), replyFor("1")).size() >= 200; }, 60s))
        << "the calls did not get under way";
    const auto closed = std::chrono::steady_clock::now();
    app.close();
    // A behaviour, not a speed goal: a prompt end against one after the whole backlog.
    EXPECT_EQ(app.process().waitExit(10s), 0u) << "still running 10 s after WM_CLOSE";
    std::printf("ended %lld ms after WM_CLOSE\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - closed)
                                           .count()));
    const std::vector<std::string> log = app.log();
    EXPECT_LT(logLinesStartingWith(log, echo).size(), calls) << "all delivered before the close";
    std::optional<std::vector<std::string>> after = pageCallsAfterDestroyed(log, window);
    ASSERT_TRUE(after) << "the window was not destroyed";
    EXPECT_EQ(after->size(), 0u) << "first: " << (after->empty() ? "" : after->front());
}

} // namespace
} // namespace qp::test
