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
