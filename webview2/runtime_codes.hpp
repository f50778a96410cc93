// The codes a start of the WebView2 browser fails with, from the loader's entry and from the
// runtime's completions, and what the program does about each: the one place that decides it,
// for the first start and for each start again after the browser's process exited. Pure (spelled
// without <windows.h>), so a native test walks the table; the values are checked against
// winerror.h by the same test built for Windows.
#pragma once

#include <cstdint>

namespace qp {

// An HRESULT, as the loader's entry and the runtime's completions give it.
using StartCode = std::int32_t;

[[nodiscard]] constexpr StartCode startCode(std::uint32_t bits) noexcept {
    return static_cast<StartCode>(bits);
}

// What CreateCoreWebView2EnvironmentWithOptions gives, from either loader, when no runtime is
// installed (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)); the runtime's completions give it too for
// a runtime that went away meanwhile.
inline constexpr StartCode runtimeNotFound = startCode(0x80070002);
// What a start gives, from the entry or a completion, once the installed runtime it depends on
// was uninstalled while the program ran (HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED)).
inline constexpr StartCode runtimeUninstalled = startCode(0x8007064E);
// "Edge runtime unable to start" (E_FAIL), in Microsoft's table for the entry.
inline constexpr StartCode runtimeUnableToStart = startCode(0x80004005);
// The user data folder can't be created or written (E_ACCESSDENIED).
inline constexpr StartCode accessDenied = startCode(0x80070005);
// No room on the user data folder's disk (HRESULT_FROM_WIN32(ERROR_DISK_FULL)).
inline constexpr StartCode diskFull = startCode(0x80070070);
// A file stands where a folder of the runtime's must be made
// (HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)).
inline constexpr StartCode fileExists = startCode(0x80070050);
// A browser of another program runs on the same user data folder with other environment options
// (HRESULT_FROM_WIN32(ERROR_INVALID_STATE)); Microsoft: a controller's creation is retried on
// failure "unless the error code is" this one.
inline constexpr StartCode profileInUseElsewhere = startCode(0x8007139F);
// What a controller's creation gives while the user data folder is still held by a browser
// process of it that has not exited yet (HRESULT_FROM_WIN32(ERROR_BUSY)): a try to wait for, not a
// failure of the runtime.
inline constexpr StartCode userDataFolderInUse = startCode(0x800700AA);

// What a code says about the runtime.
enum class CodeMeaning {
    runtimeGone,    // no runtime to start (any more): reinstalling it is the remedy
    unableToStart,  // installed, but it does not start
    folderUnusable, // installed, but it can't use the user data folder
    profileInUse,   // installed, but another program's browser has the user data folder
    folderHeld,     // our own earlier browser still holds the user data folder
    other,          // no documented meaning
};

struct KnownStartCode {
    StartCode code;
    CodeMeaning meaning;
};

inline constexpr KnownStartCode knownStartCodes[] = {
    {runtimeNotFound, CodeMeaning::runtimeGone},
    {runtimeUninstalled, CodeMeaning::runtimeGone},
    {runtimeUnableToStart, CodeMeaning::unableToStart},
    {accessDenied, CodeMeaning::folderUnusable},
    {diskFull, CodeMeaning::folderUnusable},
    {fileExists, CodeMeaning::folderUnusable},
    {profileInUseElsewhere, CodeMeaning::profileInUse},
    {userDataFolderInUse, CodeMeaning::folderHeld},
};

[[nodiscard]] constexpr CodeMeaning meaningOf(StartCode code) noexcept {
    for (const KnownStartCode& known : knownStartCodes) {
        if (known.code == code) {
            return known.meaning;
        }
    }
    return CodeMeaning::other;
}

// Either code: no runtime to start any more.
[[nodiscard]] constexpr bool isRuntimeGone(StartCode code) noexcept {
    return meaningOf(code) == CodeMeaning::runtimeGone;
}

// Where in a start its failure came.
enum class StartStep {
    entry,       // the loader's entry returned it: no completion follows
    environment, // the environment's completion
    controller,  // the controller's creation or its completion
    later,       // the page bridge's completion, or the browser exited while starting
};

// What the program does about a failed start.
enum class StartVerdict {
    runtimeMissing, // the runtime-missing prompt (download offered)
    cannotStart,    // the cannot-start message with the code, then exit status 1
    tryAgain,       // another try after the recovery policy's wait, within its bound
};

// Wherever it comes, a runtime that is gone is the prompt, a folder still held by our own browser
// is waited for, and another program's browser on the folder is not retried (Microsoft's rule for
// the controller; the entry's table gives the code the same meaning). Otherwise: at the first
// start, the entry's failure is a missing runtime unless its code says the runtime is installed,
// and the environment's completion is final (the runtime was found and does not work); a
// controller or a page bridge that fails, or a browser that ends while starting, is tried again,
// as after a relaunch right after closing the previous browser still holds the folder. When
// starting again after a crash everything else is tried again: a browser that has just crashed
// may fail to start once while a runtime update is applied.
[[nodiscard]] constexpr StartVerdict startVerdict(StartCode code, StartStep step,
                                                  bool firstStart) noexcept {
    const CodeMeaning meaning = meaningOf(code);
    switch (meaning) {
    case CodeMeaning::runtimeGone:
        return StartVerdict::runtimeMissing;
    case CodeMeaning::profileInUse:
        return StartVerdict::cannotStart;
    case CodeMeaning::folderHeld:
        return StartVerdict::tryAgain;
    case CodeMeaning::unableToStart:
    case CodeMeaning::folderUnusable:
    case CodeMeaning::other:
        break;
    }
    if (!firstStart || step == StartStep::controller || step == StartStep::later) {
        return StartVerdict::tryAgain;
    }
    if (step == StartStep::entry && meaning == CodeMeaning::other) {
        return StartVerdict::runtimeMissing; // nothing else to offer the user
    }
    return StartVerdict::cannotStart;
}

// What the cannot-start message tells the user.
enum class CannotStart {
    runtimeFailed,  // the runtime did not start (its code says no more, or it said E_FAIL)
    folderUnusable, // it can't use the user data folder: access, disk space, a file in the way
    profileInUse,   // another program uses the browser profile with other settings
    folderHeld,     // a browser of ours that does not end still holds the profile
    keptFailing,    // the browser stopped working too often while the window ran
};

// The message for a start that failed with `code` and can't go on.
[[nodiscard]] constexpr CannotStart cannotStartReason(StartCode code) noexcept {
    switch (meaningOf(code)) {
    case CodeMeaning::folderUnusable:
        return CannotStart::folderUnusable;
    case CodeMeaning::profileInUse:
        return CannotStart::profileInUse;
    case CodeMeaning::folderHeld:
        return CannotStart::folderHeld;
    case CodeMeaning::runtimeGone:
    case CodeMeaning::unableToStart:
    case CodeMeaning::other:
        break;
    }
    return CannotStart::runtimeFailed;
}

} // namespace qp
