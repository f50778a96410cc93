// The scripted engine: what the fault tests get. Completions come with the script's results and
// delays (script.hpp), and the script's events play after the first Navigate, one after another;
// a navigation, a reload or a script only completes, nothing is loaded.
#include "tests/stand_in/dispatcher.hpp"
#include "tests/stand_in/host_imports.hpp"
#include "tests/stand_in/runtime_objects.hpp"
#include "tests/stand_in/script.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace stand_in {

namespace {

struct Progress {
    size_t next = 0;
    int messages = 0;
    int permissions = 0;
    int acceleratorKeys = 0;
    int failures = 0;
};

// As a monitor of another scale would: the window is restored first, as a maximised window
// keeps its size anyway.
void changeDpi(const Ref<WebView>& webView, const ScriptedEvent& event) {
    logLine("Event.DpiChanged " + std::to_string(event.dpi) + " " + rectText(event.suggested));
    (void)ShowWindow(webView->parent, SW_RESTORE);
    RECT suggested = event.suggested;
    (void)SendMessageW(webView->parent, WM_DPICHANGED, MAKEWPARAM(event.dpi, event.dpi),
                       reinterpret_cast<LPARAM>(&suggested));
}

// As the browser does before it acts on a shortcut: the controller's handlers see the key first,
// and the browser's own action follows only while Handled stays FALSE.
void deliverAcceleratorKey(const Ref<WebView>& webView, UINT key, Progress& progress) {
    const std::string number = std::to_string(++progress.acceleratorKeys);
    logLine("Event.AcceleratorKeyPressed " + number + " " + std::to_string(key));
    bool handled = webView->controller != nullptr && raiseAcceleratorKey(*webView->controller, key);
    logLine("Event.AcceleratorKeyHandled " + number + " " + (handled ? "1" : "0"));
}

// Where the script stands between webviews: not started before the first Navigate, and waiting
// for the next one after the browser process exited.
struct Playback {
    enum class State { notStarted, playing, waitingForBrowser };
    State state = State::notStarted;
    Progress paused;
};

Playback& playback() {
    static Playback instance;
    return instance;
}

// The browser of `engine` exits: see ScriptedEngine::exitBrowser.
void exitBrowser(Engine& engine, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind,
                 std::function<void()> reported);

using Failures = std::vector<std::pair<int, int>>; // each failure's number and kind

// The failures from `from` in turn, on the same webview, with nothing else handled between them.
// The first kind 0 exits the browser, unless `progress` is null (it has exited already), and
// keeps `progress` for the next browser. Where the script says the exit is reported first, the
// rest waits for that report.
void raiseFailures(const Ref<WebView>& webView, const Failures& failures, std::size_t from,
                   const Progress* progress) {
    for (std::size_t i = from; i < failures.size(); ++i) {
        const auto [number, kind] = failures[i];
        const bool exits = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED &&
                           progress != nullptr &&
                           playback().state != Playback::State::waitingForBrowser;
        // Gone before the host hears of it; the rest of the script waits for a new browser.
        const auto exitBrowserNow = [&](std::function<void()> reported) {
            killBrowser();
            playback() = {Playback::State::waitingForBrowser, *progress};
            exitBrowser(*webView->engine, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED,
                        std::move(reported));
        };
        if (exits && currentScript().browserExitReportedFirst) {
            exitBrowserNow(
                [webView, failures, i] { raiseFailures(webView, failures, i, nullptr); });
            return;
        }
        logLine("Event.ProcessFailed " + std::to_string(number) + " " + std::to_string(kind));
        if (exits) {
            exitBrowserNow(nullptr);
        }
        raiseProcessFailed(webView, kind);
    }
}

// One event's kinds, each counted as one failure.
void failProcess(const Ref<WebView>& webView, const ScriptedEvent& event, Progress& progress) {
    Failures failures;
    for (int kind : event.processFailedKinds) {
        failures.emplace_back(++progress.failures, kind);
    }
    raiseFailures(webView, failures, 0, &progress);
}

bool isArming(const ScriptedEvent& event) {
    return event.kind == ScriptedEvent::Kind::nextEntryResult ||
           event.kind == ScriptedEvent::Kind::nextEnvironmentResult ||
           event.kind == ScriptedEvent::Kind::nextControllerResult ||
           event.kind == ScriptedEvent::Kind::nextRendererExits;
}

void arm(const ScriptedEvent& event) {
    NextResults& next = nextResults();
    switch (event.kind) {
    case ScriptedEvent::Kind::nextEntryResult:
        next.entry = event.result;
        logLine("StandIn.NextEntryResult " + hresultText(event.result));
        break;
    case ScriptedEvent::Kind::nextEnvironmentResult:
        next.environment = event.result;
        logLine("StandIn.NextEnvironmentResult " + hresultText(event.result));
        break;
    case ScriptedEvent::Kind::nextRendererExits:
        next.rendererExits = event.rendererExits;
        logLine("StandIn.NextRendererExits " + std::to_string(event.rendererExits.navigations));
        break;
    default:
        next.controller = event.result;
        logLine("StandIn.NextControllerResult " + hresultText(event.result));
        break;
    }
}

void deliver(const Ref<WebView>& webView, const ScriptedEvent& event, Progress& progress) {
    if (event.kind == ScriptedEvent::Kind::dpiChanged) {
        changeDpi(webView, event);
        return;
    }
    if (event.kind == ScriptedEvent::Kind::acceleratorKey) {
        deliverAcceleratorKey(webView, event.virtualKey, progress);
        return;
    }
    if (event.kind == ScriptedEvent::Kind::processFailed) {
        failProcess(webView, event, progress);
        return;
    }
    if (isArming(event)) {
        arm(event);
        return;
    }
    if (event.kind == ScriptedEvent::Kind::hostClockJump) {
        logLine("Event.HostClockJump " + std::to_string(event.milliseconds));
        jumpHostClock(event.milliseconds);
        return;
    }
    if (event.kind == ScriptedEvent::Kind::permission) {
        logLine("Event.PermissionRequested " + std::to_string(++progress.permissions) + " " +
                std::to_string(event.permissionKind) + " " + quotedText(event.text));
        (void)raisePermissionRequested(webView, event.text, event.permissionKind);
        return;
    }
    logLine("Event.WebMessageReceived " + std::to_string(++progress.messages));
    raiseWebMessage(webView, webView->source, event.text,
                    event.kind == ScriptedEvent::Kind::stringMessage);
}

// A page that posts in a loop: every message is due at once, each its own delivery, as the
// runtime has them queued for the UI thread.
void flood(const Ref<WebView>& webView, const ScriptedEvent& event, Progress& progress) {
    auto text = std::make_shared<const std::wstring>(event.text);
    for (unsigned long i = 0; i < event.count; ++i) {
        post([webView, text, number = ++progress.messages] {
            logLine("Event.WebMessageReceived " + std::to_string(number));
            raiseWebMessage(webView, webView->source, *text, true);
        });
    }
}

bool inModalLoop() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    return GetGUIThreadInfo(GetCurrentThreadId(), &info) &&
           (info.flags & (GUI_INMOVESIZE | GUI_INMENUMODE)) != 0;
}

// Polled from a timer, which modal loops dispatch like any window message.
void whenInModalLoop(std::function<void()> task) {
    postAfter(50, [task = std::move(task)] {
        if (inModalLoop()) {
            task();
        } else {
            whenInModalLoop(task);
        }
    });
}

bool exitsTheBrowser(const ScriptedEvent& event) {
    return event.kind == ScriptedEvent::Kind::processFailed &&
           std::ranges::count(event.processFailedKinds,
                              COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) > 0;
}

// Each event is posted only after the previous one was handled, so whatever the host posted to
// itself while handling one runs before the next arrives.
void scheduleNext(const Ref<WebView>& webView, Progress progress) {
    const Script& script = currentScript();
    if (progress.next >= script.events.size()) {
        post([] { logLine("StandIn.Idle"); });
        return;
    }
    std::function<void()> next = [webView, progress]() mutable {
        for (;;) {
            ScriptedEvent event = currentScript().events.at(progress.next++);
            if (event.kind == ScriptedEvent::Kind::messageFlood) {
                flood(webView, event, progress);
                post([webView, progress] { scheduleNext(webView, progress); }); // after the last
                return;
            }
            deliver(webView, event, progress);
            if (exitsTheBrowser(event)) {
                return; // the next Navigate, on a new webview, goes on
            }
            // Back to back: the next one at once, before anything the host posted meanwhile.
            if (!currentScript().eventsBackToBack ||
                progress.next >= currentScript().events.size()) {
                break;
            }
        }
        scheduleNext(webView, progress);
    };
    if (script.eventsInModalLoop) {
        whenInModalLoop(std::move(next));
    } else {
        postAfter(script.eventDelayMs, std::move(next));
    }
}

// Told of every Navigate of a live webview. The script's events play, one after another, from the
// first one; after a browser process exit they wait for the next one, on the new webview.
void navigated(const Ref<WebView>& webView) {
    Playback& p = playback();
    if (p.state == Playback::State::playing) {
        return;
    }
    Progress from = p.state == Playback::State::notStarted ? Progress{} : p.paused;
    p.state = Playback::State::playing;
    scheduleNext(webView, from);
}

// When the user data folder is free again: a browser that is exiting holds it until its processes
// are gone, for every environment of the process.
ULONGLONG& folderFreeAt() {
    static ULONGLONG tick = 0;
    return tick;
}

bool folderHeld() {
    return GetTickCount64() < folderFreeAt();
}

void holdFolder(DWORD milliseconds) {
    folderFreeAt() = std::max(folderFreeAt(), GetTickCount64() + milliseconds);
}

class ScriptedEngine final : public Engine {
  public:
    ScriptedEngine() {
        setCurrentScript(readScript());
        static bool first = true;
        if (std::exchange(first, false) && currentScript().folderHeldAtStartMs > 0) {
            holdFolder(currentScript().folderHeldAtStartMs);
            logLine("StandIn.FolderHeld " + std::to_string(currentScript().folderHeldAtStartMs));
        }
    }

    // The browser's processes exit, once: after its failure, or once the last controller closed.
    // They hold the user data folder for browser-exit-ms, then the environments raise
    // BrowserProcessExited (unless the script says it never comes); `reported` (may be null) is
    // posted once they are gone.
    void exitBrowser(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind, std::function<void()> reported) {
        if (std::exchange(exited_, true)) {
            if (reported) {
                post(std::move(reported));
            }
            return;
        }
        const Script& script = currentScript();
        if (script.browserExitMs > 0) {
            holdFolder(script.browserExitMs);
            logLine("StandIn.FolderHeld " + std::to_string(script.browserExitMs));
        }
        const bool raised = !script.noBrowserProcessExited;
        if (!raised && !reported) {
            return;
        }
        postAfter(script.browserExitMs,
                  [engine = shared_from_this(), kind, pid = pid_, raised, reported] {
                      if (raised) {
                          raiseBrowserProcessExited(*engine, kind, pid);
                      }
                      if (reported) {
                          post(reported);
                      }
                  });
    }

    HRESULT start(qp::ComPtr<EnvironmentHandler> handler, const std::wstring&,
                  const SortedSwitches& switches) override {
        if (switches.debuggingPort) { // no browser here: nothing listens on it
            logLine("StandIn.DebuggingPortNotOpened " + std::to_string(*switches.debuggingPort));
        }
        const Script& script = currentScript();
        // Before the entry's own result: a start that fails there is watched too.
        if (script.watchRestartRegistration) {
            watchRestartRegistration();
        }
        std::optional<HRESULT> entryResult = takeNext(nextResults().entry);
        if (!entryResult) {
            entryResult = script.entryResult;
        }
        if (entryResult) {
            return *entryResult;
        }
        if (!startDispatcher()) {
            return E_FAIL;
        }
        if (script.deliverDelayedOnWindowDestroy) {
            deliverDelayedOnWindowDestroy();
        }
        HRESULT result = takeNext(nextResults().environment).value_or(script.environmentResult);
        postAfter(script.environmentDelayMs, [engine = shared_from_this(), handler, result] {
            if (FAILED(result)) {
                callHandler("EnvironmentCompleted", handler, result, nullptr);
                return;
            }
            Ref<Environment> environment = make<Environment>(engine);
            if (currentScript().noEnvironment5) {
                environment->object.laterAnswered = 3; // up to ICoreWebView2Environment4
            }
            callHandler("EnvironmentCompleted", handler, S_OK,
                        environment.as<ICoreWebView2Environment>());
        });
        return S_OK;
    }

    HRESULT createController(HWND parent, qp::ComPtr<ControllerHandler> handler) override {
        const Script& script = currentScript();
        HRESULT result = takeNext(nextResults().controller).value_or(script.controllerResult);
        postAfter(script.controllerDelayMs, [engine = shared_from_this(), handler, parent, result] {
            HRESULT outcome = result;
            if (SUCCEEDED(outcome) && folderHeld()) {
                // Windows: a browser of the same user data folder that has not exited yet.
                logLine("StandIn.FolderInUse");
                outcome = HRESULT_FROM_WIN32(ERROR_BUSY);
            }
            if (FAILED(outcome)) {
                callHandler("ControllerCompleted", handler, outcome, nullptr);
                return;
            }
            Ref<Controller> controller = make<Controller>(engine, parent);
            std::static_pointer_cast<ScriptedEngine>(engine)->open_.push_back(controller.get());
            callHandler("ControllerCompleted", handler, S_OK,
                        controller.as<ICoreWebView2Controller>());
        });
        return S_OK;
    }

    HRESULT settingsResult() override { return currentScript().settingsResult; }

    HRESULT setSetting(Setting setting, bool) override {
        return setting == Setting::devTools ? currentScript().devToolsResult
                                            : currentScript().contextMenusResult;
    }

    // The navigation commits and completes later, before the script's events go on: the source
    // is the new address from then on. Unless the renderer exits first, as the script may say:
    // then nothing commits, the source stays the old document's, and the navigation's failed
    // completion comes on the side of the ProcessFailed the script says, or none comes.
    void navigate(WebView& webView, const std::wstring& uri) override {
        post([view = Ref<WebView>(&webView), uri, exits = rendererExitsNow()] {
            if (!alive(view->object)) {
                return;
            }
            static std::uint64_t id = 0;
            if (!exits) {
                view->source = uri;
                raiseNavigationCompleted(view, true, 0, ++id);
                return;
            }
            logLine("StandIn.RendererExitedBeforeCommit");
            // The status the runtime gives such a navigation is not documented: UNKNOWN.
            const int status = 0;
            if (*exits == RendererExits::Completion::failedFirst) {
                raiseNavigationCompleted(view, false, status, ++id);
            }
            raiseProcessFailed(view, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
            if (*exits == RendererExits::Completion::failedAfter) {
                raiseNavigationCompleted(view, false, status, ++id);
            }
        });
        navigated(Ref<WebView>(&webView));
    }

    void reload(WebView&) override {}

    void addScript(WebView& webView, const std::wstring&,
                   qp::ComPtr<AddScriptHandler> handler) override {
        const Script& script = currentScript();
        if (script.browserExitsWhileStarting) {
            // The dead webview never completes the script: the runtime moves it to the closed
            // state and reports the browser's exit instead.
            post([webView = Ref<WebView>(&webView)] {
                logLine("StandIn.BrowserExitedWhileStarting");
                killBrowser();
                raiseProcessFailed(webView,
                                   COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
            });
            return;
        }
        postAfter(script.addScriptDelayMs,
                  [webView = Ref<WebView>(&webView), handler, result = script.addScriptResult,
                   id = std::to_wstring(webView.scriptsAdded)] {
                      completeAddScript(webView, handler, result, id);
                  });
    }

    void executeScript(WebView&, const std::wstring&,
                       qp::ComPtr<ExecuteScriptHandler> handler) override {
        if (handler) {
            post([handler] { callHandler("ExecuteScriptCompleted", handler, S_OK, L"null"); });
        }
    }

    void postWebMessage(WebView&, const std::wstring&) override {}
    void boundsChanged(Controller&) override {}
    void visibilityChanged(Controller&) override {}
    void moveFocus(Controller&, COREWEBVIEW2_MOVE_FOCUS_REASON) override {}
    void closed(Controller& controller) override {
        if (std::erase(open_, &controller) > 0 && open_.empty()) {
            exitBrowser(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_NORMAL, nullptr);
        }
    }

  private:
    // Whether this navigation's renderer exits before the commit, and how its failed completion
    // comes: as a next-renderer-exits-before-commit armed, else as the script says for the first
    // navigations of the process.
    static std::optional<RendererExits::Completion> rendererExitsNow() {
        static DWORD navigations = 0;
        const bool early = navigations++ < currentScript().rendererExitsBeforeCommit.navigations;
        RendererExits& armed = nextResults().rendererExits;
        if (armed.navigations > 0) {
            --armed.navigations;
            return armed.completion;
        }
        if (early) {
            return currentScript().rendererExitsBeforeCommit.completion;
        }
        return std::nullopt;
    }

    std::vector<Controller*> open_; // the controllers not closed yet
    bool exited_ = false;
    UINT32 pid_ = nextProcessId();

    static UINT32 nextProcessId() {
        static UINT32 last = 4000;
        return last += 4;
    }
};

void exitBrowser(Engine& engine, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind,
                 std::function<void()> reported) {
    static_cast<ScriptedEngine&>(engine).exitBrowser(kind, std::move(reported));
}

} // namespace

std::shared_ptr<Engine> makeScriptedEngine() {
    return std::make_shared<ScriptedEngine>();
}

} // namespace stand_in
