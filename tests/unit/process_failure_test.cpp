#include "shell/process_failure.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qp {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using namespace std::chrono_literals;

struct Failure {
    std::int32_t kind;
    milliseconds at;
    FailureAction expected;
};

constexpr auto recreate = FailureAction::recreate;
constexpr auto reload = FailureAction::reload;
constexpr auto report = FailureAction::report;
constexpr auto giveUp = FailureAction::giveUp;
constexpr std::int32_t browser = browserProcessExited;
constexpr std::int32_t renderer = renderProcessExited;
constexpr std::int32_t unresponsive = renderProcessUnresponsive;
constexpr std::int32_t gpu = 6;

TEST(ProcessFailurePolicy, RecoversAtMostThreeTimesPerKindWithinSixtySeconds) {
    static_assert(maxRecoveries == 3 && recoveryPeriod == seconds(60));
    struct Case {
        const char* name;
        std::vector<Failure> failures;
    };
    const Case cases[] = {
        {"fourth browser failure within the period gives up",
         {{browser, 0s, recreate},
          {browser, 1s, recreate},
          {browser, 2s, recreate},
          {browser, 59'999ms, giveUp}}},
        {"a recovery a full period old no longer counts",
         {{browser, 0s, recreate},
          {browser, 1s, recreate},
          {browser, 2s, recreate},
          {browser, 60s, recreate},
          {browser, 60'500ms, giveUp},
          {browser, 61s, recreate}}},
        {"the window slides: three within the last sixty seconds refuse the next",
         {{browser, 0s, recreate},
          {browser, 30s, recreate},
          {browser, 59s, recreate},
          {browser, 61s, recreate},
          {browser, 62s, giveUp},
          {browser, 90s, recreate}}},
        {"a refusal is not counted as a recovery",
         {{renderer, 0s, reload},
          {renderer, 0s, reload},
          {renderer, 0s, reload},
          {renderer, 10s, report},
          {renderer, 20s, report},
          {renderer, 60s, reload}}},
        {"renderer and browser have budgets of their own",
         {{renderer, 0s, reload},
          {renderer, 1s, reload},
          {renderer, 2s, reload},
          {browser, 3s, recreate},
          {renderer, 4s, report},
          {browser, 5s, recreate},
          {browser, 6s, recreate},
          {browser, 7s, giveUp}}},
        {"unresponsive and other kinds are only reported and use up nothing",
         {{unresponsive, 0s, report},
          {unresponsive, 0s, report},
          {unresponsive, 0s, report},
          {unresponsive, 0s, report},
          {gpu, 0s, report},
          {3, 0s, report},
          {9, 0s, report},
          {-1, 0s, report},
          {1000, 0s, report},
          {renderer, 1s, reload},
          {browser, 1s, recreate}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessFailurePolicy policy;
        for (std::size_t i = 0; i < c.failures.size(); ++i) {
            const Failure& f = c.failures[i];
            EXPECT_EQ(policy.respond(f.kind, f.at), f.expected) << "failure " << i + 1;
        }
    }
}

TEST(ProcessFailurePolicy, BoundHoldsOnALargeClock) {
    // GetTickCount64 after months of uptime: only differences matter.
    const milliseconds start{1LL << 40};
    ProcessFailurePolicy policy;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(policy.respond(browser, start + seconds(i)), recreate);
    }
    EXPECT_EQ(policy.respond(browser, start + seconds(3)), giveUp);
    EXPECT_EQ(policy.respond(browser, start + seconds(60)), recreate);
}

// A start after the browser's process exited that fails is tried again after 1 s, then 2 s, ...;
// each try is one of the browser's recoveries, so the bound is shared with the exits themselves.
TEST(ProcessFailurePolicy, AFailedStartAgainIsTriedAgainWithinTheSameBound) {
    static_assert(restartRetryDelay == seconds(1));
    struct Step {
        // a process failure, -100: a failed start, -101: ready again, -102: a start that found
        // the user data folder still held
        std::int32_t exitKind;
        milliseconds at;
        RestartRetry expected; // for a failed start
    };
    constexpr std::int32_t failedStart = -100;
    constexpr std::int32_t readyAgain = -101;
    constexpr std::int32_t heldStart = -102;
    const RestartRetry no{false, 0ms};
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"the exit and two tries fill the bound; the third failure gives up",
         {{browser, 0s, {}},
          {failedStart, 100ms, {true, 1000ms}},
          {failedStart, 1200ms, {true, 2000ms}},
          {failedStart, 3300ms, no}}},
        {"earlier exits leave fewer tries",
         {{browser, 0s, {}},
          {browser, 10s, {}},
          {failedStart, 11s, {true, 1000ms}},
          {failedStart, 12s, no}}},
        {"no try is left after three exits",
         {{browser, 0s, {}}, {browser, 1s, {}}, {browser, 2s, {}}, {failedStart, 3s, no}}},
        {"tries a full period old no longer count, the wait still doubles",
         {{browser, 0s, {}},
          {failedStart, 0s, {true, 1000ms}},
          {failedStart, 1s, {true, 2000ms}},
          {failedStart, 60s, {true, 4000ms}},
          {failedStart, 61s, {true, 8000ms}},
          {failedStart, 62s, {true, 16000ms}},
          {failedStart, 63s, no}}},
        {"renderer reloads use up nothing of it",
         {{renderer, 0s, {}},
          {renderer, 0s, {}},
          {renderer, 0s, {}},
          {browser, 1s, {}},
          {failedStart, 1s, {true, 1000ms}},
          {failedStart, 2s, {true, 2000ms}}}},
        {"a retry refused is not counted",
         {{browser, 0s, {}},
          {browser, 1s, {}},
          {browser, 2s, {}},
          {failedStart, 3s, no},
          {failedStart, 4s, no},
          {failedStart, 60s, {true, 1000ms}}}},
        {"a browser ready again waits the first delay again",
         {{browser, 0s, {}},
          {failedStart, 0s, {true, 1000ms}},
          {failedStart, 1s, {true, 2000ms}},
          {readyAgain, 3s, {}},
          {browser, 70s, {}},
          {failedStart, 70s, {true, 1000ms}}}},
        {"a held folder is tried every second without counting, for one period",
         {{browser, 0s, {}},
          {heldStart, 0s, {true, 1000ms}},
          {heldStart, 1s, {true, 1000ms}},
          {heldStart, 2s, {true, 1000ms}},
          {heldStart, 30s, {true, 1000ms}},
          {heldStart, 59999ms, {true, 1000ms}},
          {heldStart, 60s, no},
          {failedStart, 60s, {true, 1000ms}}}},
        {"a crash loop still ends at the bound with a held folder between",
         {{browser, 0s, {}},
          {heldStart, 0s, {true, 1000ms}},
          {failedStart, 1s, {true, 1000ms}},
          {heldStart, 2s, {true, 1000ms}},
          {failedStart, 3s, {true, 2000ms}},
          {failedStart, 5s, no}}},
        {"a browser ready again holds the folder a new period",
         {{heldStart, 0s, {true, 1000ms}},
          {heldStart, 50s, {true, 1000ms}},
          {readyAgain, 51s, {}},
          {heldStart, 100s, {true, 1000ms}},
          {heldStart, 159s, {true, 1000ms}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessFailurePolicy policy;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            if (step.exitKind == readyAgain) {
                policy.browserReady();
                continue;
            }
            if (step.exitKind != failedStart && step.exitKind != heldStart) {
                (void)policy.respond(step.exitKind, step.at); // its outcome is tested above
                continue;
            }
            RestartRetry retry = policy.afterFailedRestart(step.at, step.exitKind == heldStart
                                                                        ? StartFailure::folderHeld
                                                                        : StartFailure::crash);
            EXPECT_EQ(retry.again, step.expected.again) << "step " << i + 1;
            EXPECT_EQ(retry.wait, step.expected.wait) << "step " << i + 1;
        }
    }
}

TEST(ProcessFailureText, FailedStartAgainSaysWhenItIsTriedAgainOrThatItGivesUp) {
    EXPECT_EQ(restartFailureText({true, 2000ms}),
              "Starting the browser again failed; trying again in 2000 ms");
    EXPECT_EQ(restartFailureText({false, 0ms}),
              "Starting the browser again failed after restarting 3 times within 60 seconds; "
              "giving up");
    EXPECT_EQ(restartFailureText({true, 1000ms}, StartKind::first),
              "Starting the browser failed; trying again in 1000 ms");
    EXPECT_EQ(restartFailureText({false, 0ms}, StartKind::first),
              "Starting the browser failed after trying 3 times within 60 seconds; giving up");
    EXPECT_EQ(restartFailureText({true, 1000ms}, StartKind::again, StartFailure::folderHeld),
              "Starting the browser again failed: its user data folder is in use; trying again "
              "in 1000 ms");
    EXPECT_EQ(restartFailureText({false, 0ms}, StartKind::first, StartFailure::folderHeld),
              "Starting the browser failed: its user data folder is in use after 60 seconds; "
              "giving up");
}

TEST(ProcessFailureText, NamesTheKindAndWhatIsDone) {
    struct Case {
        std::int32_t kind;
        FailureAction action;
        std::string text;
    };
    const Case cases[] = {
        {browser, recreate, "WebView2 browser process exited; starting the browser again"},
        {browser, giveUp,
         "WebView2 browser process exited after restarting 3 times within 60 seconds; giving up"},
        {renderer, reload, "WebView2 render process exited; reloading the page"},
        {renderer, report,
         "WebView2 render process exited after reloading 3 times within 60 seconds; leaving its "
         "error page"},
        {unresponsive, report, "WebView2 render process unresponsive"},
        {gpu, report, "WebView2 process failed, kind 6"},
        {-7, report, "WebView2 process failed, kind -7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(processFailureText(c.kind, c.action), c.text);
    }
}

} // namespace
} // namespace qp
