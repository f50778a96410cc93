/*
 * Tests the table that classifies WebView2 start failures. startVerdict takes an HRESULT wrapped
 * by startCode, the step where it occurred and whether this is the first start. From these it
 * decides whether the runtime is missing, the program cannot start, or it should try again.
 * cannotStartReason picks the message reason for a code, and isRuntimeGone reports the
 * missing-runtime case. On Windows, the named constants are also checked against the winerror.h
 * macros.
 */
#include "webview2/runtime_codes.hpp"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace qp {
namespace {

#ifdef _WIN32
// The table spells the codes as numbers; these are the ones winerror.h names.
TEST(RuntimeCodes, EveryCodeIsTheOneWinerrorNames) {
    // HRESULT_FROM_WIN32 puts a Win32 code in the 0x8007xxxx range, so ERROR_FILE_NOT_FOUND (2)
    // becomes 0x80070002, the table's first code.
    EXPECT_EQ(runtimeNotFound, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(runtimeUninstalled, HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED));
    EXPECT_EQ(runtimeUnableToStart, E_FAIL);
    EXPECT_EQ(accessDenied, E_ACCESSDENIED);
    EXPECT_EQ(diskFull, HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    EXPECT_EQ(fileExists, HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    EXPECT_EQ(profileInUseElsewhere, HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
    EXPECT_EQ(userDataFolderInUse, HRESULT_FROM_WIN32(ERROR_BUSY));
}
#endif

constexpr auto missing = StartVerdict::runtimeMissing;
constexpr auto box = StartVerdict::cannotStart;
constexpr auto again = StartVerdict::tryAgain;

// Every code the program tells apart, and two it does not (a success among them, which the
// shell turns into a failure before it asks), at each step of the first start and of a start
// again, with the message the box shows for it.
TEST(RuntimeCodes, TheTableDecidesEveryStepOfEitherStart) {
    struct Case {
        const char* name;
        StartCode code;
        // entry, environment, controller, later: at the first start, then when starting again
        StartVerdict first[4];
        StartVerdict restart[4];
        CannotStart message;
    };
    // Reading the rows: runtime-absent codes are missing at every step of either start. Failure,
    // access, disk and file-exists codes show the box only at the entry or environment step of the
    // first start and try again otherwise. Another program's profile always gives the box, and the
    // program's own lingering browser always tries again. Out of memory and E_ABORT count as
    // missing only at the entry step of the first start.
    const Case cases[] = {
        {"runtime not found (0x80070002)",
         startCode(0x80070002),
         {missing, missing, missing, missing},
         {missing, missing, missing, missing},
         CannotStart::runtimeFailed},
        {"runtime uninstalled (0x8007064E)",
         startCode(0x8007064E),
         {missing, missing, missing, missing},
         {missing, missing, missing, missing},
         CannotStart::runtimeFailed},
        {"Edge runtime unable to start (E_FAIL)",
         startCode(0x80004005),
         {box, box, again, again},
         {again, again, again, again},
         CannotStart::runtimeFailed},
        {"access denied (0x80070005)",
         startCode(0x80070005),
         {box, box, again, again},
         {again, again, again, again},
         CannotStart::folderUnusable},
        {"disk full (0x80070070)",
         startCode(0x80070070),
         {box, box, again, again},
         {again, again, again, again},
         CannotStart::folderUnusable},
        {"file exists (0x80070050)",
         startCode(0x80070050),
         {box, box, again, again},
         {again, again, again, again},
         CannotStart::folderUnusable},
        {"another program's browser on the folder (0x8007139F)",
         startCode(0x8007139F),
         {box, box, box, box},
         {box, box, box, box},
         CannotStart::profileInUse},
        {"our own browser still holds the folder (0x800700AA)",
         startCode(0x800700AA),
         {again, again, again, again},
         {again, again, again, again},
         CannotStart::folderHeld},
        {"out of memory, no documented meaning (0x8007000E)",
         startCode(0x8007000E),
         {missing, box, again, again},
         {again, again, again, again},
         CannotStart::runtimeFailed},
        {"aborted (E_ABORT)",
         startCode(0x80004004),
         {missing, box, again, again},
         {again, again, again, again},
         CannotStart::runtimeFailed},
    };
    const StartStep steps[] = {StartStep::entry, StartStep::environment, StartStep::controller,
                               StartStep::later};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            // true selects the first start and false a start again, matching the first and restart
            // columns.
            EXPECT_EQ(startVerdict(c.code, steps[i], true), c.first[i]);
            EXPECT_EQ(startVerdict(c.code, steps[i], false), c.restart[i]);
        }
        // Not-found, uninstalled, E_FAIL, out-of-memory and abort codes all map to runtimeFailed;
        // access, disk and file-exists codes map to folderUnusable.
        EXPECT_EQ(cannotStartReason(c.code), c.message);
        // True exactly for codes missing at the entry step of both starts, here only the not-found
        // and uninstalled codes. Out of memory is missing only at the first start, so it does not
        // count.
        EXPECT_EQ(isRuntimeGone(c.code), c.first[0] == missing && c.restart[0] == missing);
    }
}

} // namespace
} // namespace qp
