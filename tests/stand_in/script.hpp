// What a test tells the stand-in to do, read from the file named by QP_STAND_IN_SCRIPT when the
// entry is called (the directives are described in SCRIPT.md, beside this file).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace stand_in {

// A renderer that exits during a navigation, before its commit: whether the navigation's failed
// NavigationCompleted comes too, and on which side of the ProcessFailed (the runtime does not say).
struct RendererExits {
    enum class Completion { none, failedFirst, failedAfter };
    DWORD navigations = 0; // how many navigations in a row
    Completion completion = Completion::none;
};

struct ScriptedEvent {
    enum class Kind {
        stringMessage,
        jsonMessage,
        permission,
        dpiChanged,
        acceleratorKey,
        processFailed,
        nextEntryResult, // the next call's result is armed; nothing is delivered to the host
        nextEnvironmentResult,
        nextControllerResult,
        hostClockJump,     // the host's GetTickCount64 reads `milliseconds` later from now on
        nextRendererExits, // the next navigations' renderer exits before their commit
        messageFlood,      // `count` string messages of `text`, all due at once
    };
    Kind kind = Kind::stringMessage;
    std::wstring text; // the message (string or JSON text), or the permission request's URI
    int permissionKind = 0;
    UINT dpi = 0; // dpiChanged: the new scale and the suggested window rectangle
    RECT suggested{};
    UINT virtualKey = 0;                   // of an accelerator key press
    std::vector<int> processFailedKinds{}; // raised in one go, in this order, on one webview
    HRESULT result = S_OK;                 // the next-*-result events' result
    unsigned long milliseconds = 0;        // of a host clock jump
    RendererExits rendererExits{};         // of nextRendererExits
    unsigned long count = 0;               // of a message flood
};

// failing-starts: the `count` starts after the first one fail at one place with `result`;
// failing-first-starts: the first `count` starts. At `browser` the browser process exits after the
// controller's completion, before the page bridge's, which never comes (`result` is not used).
struct FailingStarts {
    enum class Where { entry, environment, controller, script, browser };
    unsigned long count = 0;
    Where where = Where::entry;
    HRESULT result = E_FAIL;
    bool fromFirst = false;
};

struct Script {
    std::optional<HRESULT> entryResult;
    HRESULT environmentResult = S_OK;
    DWORD environmentDelayMs = 0;
    HRESULT controllerResult = S_OK;
    DWORD controllerDelayMs = 0;
    HRESULT addScriptResult = S_OK; // every AddScriptToExecuteOnDocumentCreated completion's
    DWORD addScriptDelayMs = 0;
    HRESULT settingsResult = S_OK;
    HRESULT devToolsResult = S_OK;
    HRESULT contextMenusResult = S_OK;
    DWORD eventDelayMs = 0;
    bool eventsInModalLoop = false;             // each event waits for a modal loop of the thread
    bool deliverDelayedOnWindowDestroy = false; // delayed completions come as the window goes
    bool eventsBackToBack = false;         // each event queued before the host handles the last
    bool watchRestartRegistration = false; // the host's RegisterApplicationRestart is logged
    // The browser process exits while this start is under way: after the controller's completion
    // and before the page bridge's, which never comes.
    bool browserExitsWhileStarting = false;
    // The browser's processes take this long to exit after a browser failure or after the last
    // controller of its environment closed: until then its user data folder stays held.
    DWORD browserExitMs = 0;
    // The user data folder is held for this long from the first entry call of the process, by
    // the browser of an earlier run that has not exited yet.
    DWORD folderHeldAtStartMs = 0;
    bool noBrowserProcessExited = false; // the environment never raises BrowserProcessExited
    // After a browser failure its ProcessFailed waits for the BrowserProcessExited of its
    // processes, which then comes first (the runtime gives the two in no guaranteed order).
    bool browserExitReportedFirst = false;
    bool noEnvironment5 = false; // the runtime predates ICoreWebView2Environment5
    // The page's renderer exits between Navigate and the commit for this many navigations (of
    // the process, from the first), before the script's events.
    RendererExits rendererExitsBeforeCommit;
    std::vector<ScriptedEvent> events;
    std::optional<FailingStarts> failingStarts;
};

// One-shot results armed by the next-* events: each replaces the script's result for the next
// such call only; the renderer exits for the next navigations, counted down.
struct NextResults {
    std::optional<HRESULT> entry;
    std::optional<HRESULT> environment;
    std::optional<HRESULT> controller;
    RendererExits rendererExits;
};
[[nodiscard]] NextResults& nextResults();
// The armed result, which is used up.
[[nodiscard]] std::optional<HRESULT> takeNext(std::optional<HRESULT>& armed);

// Reads the script file; no variable or no file gives the defaults (everything succeeds at once).
// A line that can't be understood is logged as StandIn.ScriptError and skipped. Each call is one
// start (the entry reads the script anew every time): a start that failing-starts makes fail
// gets that result in place of the script's entry, environment or controller result, and is
// logged as StandIn.FailingStart <n> <where> <hex>.
[[nodiscard]] Script readScript();

// The script in use since the entry was last called.
[[nodiscard]] const Script& currentScript();
void setCurrentScript(Script script);

} // namespace stand_in
