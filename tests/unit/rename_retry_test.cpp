/*
 * Tests afterRenameFailure, which turns a Win32 error from a rename, the form of rename tried and
 * the time already waited into a RenameDecision. The decision is to fall back to the classic form,
 * retry after a wait, or give up. The second test drives it as a caller would: it adds each
 * returned wait to the running total and passes that total back on the next failure. That is how
 * the schedule is shown to end exactly at renameRetryLimit.
 */
#include "win/rename_retry.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qp {
namespace {

using namespace std::chrono_literals;
using namespace win32error;
using Next = RenameDecision::Next;

// Wine supports no POSIX rename and fails every rename onto a file held open with access denied:
// which errors fall back, which wait and which end the rename is shown here.
TEST(RenameRetry, EachErrorFallsBackWaitsOrEnds) {
    // Win32 error numbers written out for this test; in the table each of the four leads to giving
    // up.
    constexpr std::uint32_t fileNotFound = 2;
    constexpr std::uint32_t pathNotFound = 3;
    constexpr std::uint32_t writeProtect = 19;
    constexpr std::uint32_t alreadyExists = 183;
    struct Case {
        const char* name;
        std::uint32_t error;
        RenameForm form;
        Next next;
    };
    // Only the POSIX form falls back, and only for invalid parameter, not supported and invalid
    // function. The same three errors end a classic rename, since no form is left after it. Access
    // denied and sharing violation retry in both forms; any other error listed gives up.
    const Case cases[] = {
        {"POSIX form: invalid parameter", invalidParameter, RenameForm::posix, Next::fallBack},
        {"POSIX form: not supported", notSupported, RenameForm::posix, Next::fallBack},
        {"POSIX form: invalid function", invalidFunction, RenameForm::posix, Next::fallBack},
        {"POSIX form: access denied", accessDenied, RenameForm::posix, Next::retry},
        {"POSIX form: sharing violation", sharingViolation, RenameForm::posix, Next::retry},
        {"POSIX form: path not found", pathNotFound, RenameForm::posix, Next::giveUp},
        {"classic form: access denied", accessDenied, RenameForm::classic, Next::retry},
        {"classic form: sharing violation", sharingViolation, RenameForm::classic, Next::retry},
        {"classic form: invalid parameter", invalidParameter, RenameForm::classic, Next::giveUp},
        {"classic form: not supported", notSupported, RenameForm::classic, Next::giveUp},
        {"classic form: invalid function", invalidFunction, RenameForm::classic, Next::giveUp},
        {"classic form: file not found", fileNotFound, RenameForm::classic, Next::giveUp},
        {"classic form: write protected", writeProtect, RenameForm::classic, Next::giveUp},
        {"classic form: already exists", alreadyExists, RenameForm::classic, Next::giveUp},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is checked with nothing waited and with 400 ms waited, both under the limit,
        // so the choice must not depend on elapsed time there. A positive wait must come exactly
        // with a retry.
        for (auto waited : {0ms, 400ms}) {
            const RenameDecision decision = afterRenameFailure(c.error, c.form, waited);
            EXPECT_EQ(decision.next, c.next);
            EXPECT_EQ(decision.wait > 0ms, c.next == Next::retry);
        }
    }
}

// A holder that never lets go: the waits, short at first, end at the limit; a file that can't be
// replaced (a running program) delays the start by no more than that.
TEST(RenameRetry, WaitsStartShortAndEndAtTheLimit) {
    for (std::uint32_t error : {accessDenied, sharingViolation}) {
        std::vector<std::chrono::milliseconds> waits;
        std::chrono::milliseconds waited{0};
        // Ask, record the wait, add it to the total and ask again until the answer is not retry.
        // The 100-wait guard turns an endless schedule into a failed assertion instead of a hang.
        for (;;) {
            const RenameDecision decision = afterRenameFailure(error, RenameForm::classic, waited);
            if (decision.next != Next::retry) {
                EXPECT_EQ(decision.next, Next::giveUp);
                break;
            }
            ASSERT_LT(waits.size(), 100u) << "never gives up";
            waits.push_back(decision.wait);
            waited += decision.wait;
        }
        // 25 ms twice, then doubling up to 200 ms and staying there: 25+25+50+100+4*200 = 1000 ms.
        // The next check requires this total to equal renameRetryLimit.
        EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{25ms, 25ms, 50ms, 100ms, 200ms,
                                                                 200ms, 200ms, 200ms}));
        EXPECT_EQ(waited, renameRetryLimit);
    }
}

TEST(RenameRetry, TheLastWaitEndsAtTheLimitAndNoneComesAfterIt) {
    struct Case {
        std::chrono::milliseconds waited;
        Next next;
        std::chrono::milliseconds wait;
    };
    // The last wait is clipped to what remains: after 950 ms it is 50 ms, not the 200 ms cap, and
    // after 999 ms it is 1 ms. At or past 1000 ms the answer is give up with a zero wait.
    const Case cases[] = {
        {950ms, Next::retry, 50ms},
        {999ms, Next::retry, 1ms},
        {1000ms, Next::giveUp, 0ms},
        {5000ms, Next::giveUp, 0ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waited.count());
        const RenameDecision decision =
            afterRenameFailure(accessDenied, RenameForm::posix, c.waited);
        EXPECT_EQ(decision.next, c.next);
        EXPECT_EQ(decision.wait, c.wait);
    }
}

} // namespace
} // namespace qp
