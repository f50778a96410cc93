// Driving the fake WebView2 runtime (bin/fake/) from a test: its script, its call log, where the
// program under test finds it. The fake is told what to do by the environment of the program it
// runs in: QP_FAKE_LOG names the log file, QP_FAKE_SCRIPT the script file.
//
// Script directives, one a line, # comments: entry-result <hex>, environment-result <hex>,
// controller-result <hex>, add-script-result <hex> (every AddScriptToExecuteOnDocumentCreated
// completion's), controller-delay-ms <n>, settings-result <hex>, devtools-result <hex>,
// contextmenus-result <hex>, message-string <json-string>, message-json <json-text>,
// message-string-repeat <n> <json-string>, permission <kind> <json-string uri>,
// event-delay-ms <n>, environment-delay-ms <n>, dpi-changed <dpi> <l,t,r,b>, events-in-modal-loop,
// deliver-delayed-on-window-destroy, accelerator-key <virtual key, decimal>, process-failed
// <kind> [<kind>...], next-entry-result <hex>, next-environment-result <hex>,
// next-controller-result <hex>, failing-starts <count> <where> <hex>. The message, permission,
// dpi-changed, accelerator-key, process-failed and next-* directives are events, delivered in
// script order after the first Navigate, each after the previous one was handled; with
// events-in-modal-loop each waits until the UI thread is in a modal move, size or menu loop (polled
// every 50 ms). dpi-changed restores the window, then sends it WM_DPICHANGED with that scale and
// suggested rectangle. deliver-delayed-on-window-destroy: when a top-level window of the UI thread
// gets WM_DESTROY, the delayed completions still waiting are posted at once, so they run right
// after the close is handled and before its quit message. process-failed raises ProcessFailed with
// that kind on the webview; with several kinds, each in turn in one go, on the same webview, with
// nothing handled between them (a renderer that stays unresponsive is reported again about every 15
// s: several process-failed 2 lines with an event-delay-ms). Kind 0 (browser process exited) first
// kills the environment, controller, webview and settings (every later call on them is Dead.*), and
// the events after it wait for the next Navigate, on a new webview. next-*-result arms a result for
// the next entry call (as entry-result: the entry returns it and never completes), environment
// completion or controller completion only, instead of the script's. failing-starts: the first
// start (entry call) with this script file is left alone and the <count> starts after it fail in a
// row at <where>, one of entry (the entry returns <hex> and never completes), environment,
// controller or script (that completion reports <hex>; script is
// AddScriptToExecuteOnDocumentCreated's), each logged as
// Fake.FailingStart <n> <where> <hex> (n counts the entry calls with this script from 1; a result
// armed by next-*-result still comes first); later starts are as the rest of the script says.
// Not an event: it holds wherever the line stands.
//
// Log lines, "<Interface>.<Method>[ <arg>]*": every call into the fake, e.g.
//   Loader.CreateCoreWebView2EnvironmentWithOptions <browserFolder> <userDataFolder> null|nonnull
//   Runtime.CreateWebViewEnvironmentWithOptionsInternal <0|1> <runtimeType> <userDataFolder> <opt>
//   Environment.CreateCoreWebView2Controller <hwnd>, Controller.put_Bounds <l,t,r,b>,
//   Controller.MoveFocus <reason>, Settings.put_AreDevToolsEnabled <0|1>, WebView.Navigate <uri>,
//   WebView.PostWebMessageAsString <text>, WebView.ExecuteScript <script>,
//   PermissionArgs.put_State <state>
// and the fake's own notes:
//   Rule.<Rule> <details>                 the program broke a documented rule of the runtime, which
//                                         a real runtime refuses or answers otherwise (every run of
//                                         the program under test must have none):
//     Rule.WrongThread <Interface>.<Method>  a call from a thread other than the UI thread that
//                                         made the object; it fails with RPC_E_WRONG_THREAD
//     Rule.NestedMessageLoop <Handler>    a handler of the program (an event's or a completion's)
//                                         ran a message loop of its own (a wait that pumps, a
//                                         message box, a menu): logged at the first message it took
//     Rule.ScriptNotReady <n>             a Navigate or Reload while n scripts added on document
//                                         creation had not had their completion: the new document
//                                         does not run them
//   Fake.AddScriptCompleted <hex> <id>    an AddScriptToExecuteOnDocumentCreated completion is
//                                         delivered (always later, never inside the call); from
//                                         now on the script applies to new documents
//   Fake.WebMessageNotSent <text>         a PostWebMessageAsString whose document was left by a
//                                         Navigate or Reload before it was posted: not sent
//                                         (messages and ExecuteScript are posted later, in call
//                                         order, and a script runs in the document current then)
//   Fake.Module <path>                    the runtime's entry was called in the DLL at this path
//                                         (logged right before its Runtime. line)
//   Window.State / Window.StateAtNavigate class=<".."> title=<".."> visible=<0|1> zoomed=<0|1>
//       rect=<l,t,r,b> bigIcon=<0|1> smallIcon=<0|1> iconsFromResource1=<0|1> dpiAwareness=<n>
//       (right before CreateCoreWebView2Controller returns, and when Navigate is called)
//   Event.WebMessageReceived <n>, Event.PermissionRequested <n> <kind> <uri>,
//   Event.DpiChanged <dpi> <l,t,r,b>, Event.ProcessFailed <n> <kind>
//   Fake.DeliveredOnWindowDestroy <n>    a window was destroyed while n delayed tasks waited
//   Event.AcceleratorKeyPressed <n> <virtual key>, then, once the controller's handlers have
//   returned, Event.AcceleratorKeyHandled <n> <0|1> (the args' Handled: 0 leaves the key to the
//   browser's own shortcuts); every call into those args is logged as AcceleratorKeyArgs.<Method>
//   (put_Handled with its value)
//   Thread.Apartment sta|mainsta|mta|na|none  the COM apartment of the thread calling the entry;
//                                         for any but sta and mainsta the entry fails as the real
//                                         runtime does: RPC_E_CHANGED_MODE, or CO_E_NOTINITIALIZED
//                                         for none
//   Fake.NextEntryResult / Fake.NextEnvironmentResult / Fake.NextControllerResult <hex>  armed
//   Fake.FailingStart <n> <where> <hex>  start n fails there, as failing-starts says
//   Controller.Close                      (the controller and its webview are dead afterwards, and
//                                         every event handler added to either is released)
//   WebView.Reload, WebView.add_ProcessFailed, ProcessFailedArgs.get_ProcessFailedKind
//   Dead.<Interface>.<Method>             a call on a dead or closed object (fails with
//                                         0x8007139f, remove_* with S_OK)
//   Fake.Idle                             every scripted event has been delivered and handled
//   <Interface>.Destroyed                 the fake object's last reference went (Environment,
//                                         Controller, WebView, Settings, WebMessageArgs,
//                                         PermissionArgs, ProcessFailedArgs)
//   <Interface>.<Method>                  any slot the fake does not implement (returns E_NOTIMPL,
//                                         remove_* S_OK); the name is the one of the slot the
//                                         call landed in, by the platform's slot order
//   WebView.remove_<Event> <token>        Controller.remove_AcceleratorKeyPressed <token>
//   WebView.get_Source, Controller.get_Bounds, Controller.get_ParentWindow,
//   WebView.PostWebMessageAsJson <json>, WebMessageArgs.get_Source / get_WebMessageAsJson /
//   TryGetWebMessageAsString, PermissionArgs.get_Uri / get_PermissionKind / get_IsUserInitiated /
//   get_State
//   Handler.<Name>.QueryInterface ok|fail  Names: EnvironmentCompleted, ControllerCompleted,
//                                         WebMessageReceived, PermissionRequested,
//                                         WebResourceRequested, NavigationCompleted,
//                                         AcceleratorKeyPressed, ProcessFailed,
//                                         AddScriptCompleted, ExecuteScriptCompleted. ok: the
//                                         handler gives itself for its IID and IID_IUnknown and
//                                         refuses an unrelated IID with E_NOINTERFACE and a null
//                                         pointer.
//   Fake.ScriptError <line> <text>        a script line the fake did not understand (skipped)
//   Fake.Exception, Fake.TaskFailed, Fake.DispatcherFailed <err>, Fake.PostFailed <err>,
//   Fake.TimerFailed <err>, Fake.HookFailed <err>  the fake itself went wrong
//
// With QP_ENGINE=browser (and QP_ENGINE_PORT, the engine host's port; see
// tests/browser_engine/PROTOCOL.md) the same objects log the same call lines, but a real
// Chromium is behind them and no script is read; the browser engine adds:
//   Engine.Connected <port>, Engine.ConnectFailed <err>|no-port, Engine.BrowserStarted <pid>,
//   Engine.StartFailed <error>, Engine.FirstPaint <w>x<h> (the first frame painted into the
//   child window, class "QuarndelStandInBrowser"), Page.Console <text> (a console line of any
//   frame), Engine.NavigationCompleted <0|1> <webErrorStatus> <url>, Engine.Prompt <kind>
//   <origin> (its own prompt opened: class "QuarndelStandInPrompt", buttons "Allow" and "Block"),
//   Engine.PromptAnswered allow|deny, Engine.AcceleratorKeyPressed <virtual key> <handled 0|1>
//   (a shortcut key offered to the controller's handlers first), Engine.ContextMenu,
//   Engine.DevToolsOpened (each only with its setting on), Engine.BrowserExited,
//   Engine.ProcessFailed <kind>; and, when it goes wrong itself, Engine.WindowFailed <err>,
//   Engine.FrameUnreadable, Engine.Unreadable <bytes>, Engine.PromptFailed <err>.
//
// Formats: HWND is 0x + lowercase hex without padding (hwndText); strings as quotedText.
// Events: message, permission and process-failed numbers count separately from 1 in script order.
// Events start at the first WebView.Navigate only; Fake.Idle is logged after the last one has
// been handled (right after that first Navigate when the script has none).
// `entry-result 0` makes the entry succeed without ever calling the handler (a start that never
// completes). A null handler makes an entry or method fail with E_POINTER.
// Environment completion passes an environment the fake itself drops right after Invoke, and
// likewise the controller: whatever the host did not AddRef is Destroyed at once.
#pragma once

#include "tests/windows/support/process.hpp"

#include <windows.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <vector>

namespace qp::test {

// bin/fake, where the two builds of the fake lie.
[[nodiscard]] std::wstring fakeDir();

// The script file of one test; every directive is written to the file at once.
class FakeScript {
  public:
    explicit FakeScript(std::wstring path);
    [[nodiscard]] const std::wstring& path() const { return path_; }

    FakeScript& line(const std::string& directive); // any line, written as given
    FakeScript& entryResult(HRESULT result);
    FakeScript& environmentResult(HRESULT result);
    FakeScript& controllerResult(HRESULT result);
    FakeScript& controllerDelayMs(unsigned milliseconds);
    FakeScript& settingsResult(HRESULT result);
    FakeScript& devToolsResult(HRESULT result);
    FakeScript& contextMenusResult(HRESULT result);
    FakeScript& messageString(const std::wstring& text);
    FakeScript& messageJson(const std::string& json);
    FakeScript& messageStringRepeat(unsigned times, const std::wstring& text);
    FakeScript& permission(int kind, const std::wstring& uri);
    FakeScript& acceleratorKey(unsigned virtualKey);
    FakeScript& eventDelayMs(unsigned milliseconds);
    FakeScript& processFailed(int kind);
    FakeScript& processFailed(std::initializer_list<int> kinds); // raised in one go
    FakeScript& nextEntryResult(HRESULT result);
    FakeScript& nextEnvironmentResult(HRESULT result);
    FakeScript& nextControllerResult(HRESULT result);
    // where: "entry", "environment" or "controller"
    FakeScript& failingStarts(unsigned count, const std::string& where, HRESULT result);

  private:
    std::wstring path_;
    std::string text_;
};

// A log file and a script file in the test's folder, and the environment that points the fake
// at them (for LaunchOptions::env).
struct FakeFiles {
    explicit FakeFiles(const TempDir& dir);
    std::wstring log;
    FakeScript script;
    [[nodiscard]] EnvChanges env() const;
};

[[nodiscard]] std::vector<std::string> readFakeLog(const std::wstring& path);
// True once a line starting with `prefix` is in the log.
[[nodiscard]] bool waitForLogLine(const std::wstring& path, const std::string& prefix,
                                  std::chrono::milliseconds timeout);
// The lines as one text, each ending in a newline: compared so, a mismatch prints as a diff.
[[nodiscard]] std::string joinedLines(const std::vector<std::string>& lines);

// Lines of the log that start with `prefix`.
[[nodiscard]] std::vector<std::string> logLinesStartingWith(const std::vector<std::string>& log,
                                                            const std::string& prefix);

// The log's argument formats, for building expected lines.
[[nodiscard]] std::string quotedText(const std::wstring& text);
[[nodiscard]] std::string hresultText(HRESULT value);
[[nodiscard]] std::string hwndText(HWND window);

// JSON string literal of UTF-16 text, as the script takes it (every unit outside ASCII escaped).
[[nodiscard]] std::string jsonLiteral(const std::wstring& text);

// Copies bin/fake/WebView2Loader.dll into a folder.
void placeFakeLoader(const std::wstring& folder);

// The program the tests run: bin/QuarndelPro.exe, or the file that QP_TEST_PROGRAM names (the
// signing test runs a signed build that way).
[[nodiscard]] std::wstring programUnderTest();

// Copies the program under test (or `program`, another build of it in the bin folder) into a
// fresh folder inside `dir` as QuarndelPro.exe and returns the copy's path.
[[nodiscard]] std::wstring programCopy(TempDir& dir, const std::wstring& program = {});

// The calling thread in a single-threaded apartment while the object lives, as a test that calls
// a runtime entry in its own process needs it (the program's UI thread is one).
class SingleThreadedApartment {
  public:
    SingleThreadedApartment();
    ~SingleThreadedApartment();
    SingleThreadedApartment(const SingleThreadedApartment&) = delete;
    SingleThreadedApartment& operator=(const SingleThreadedApartment&) = delete;

  private:
    bool initialised_;
};

// Deletes the EBWebView registrations of every channel in both places a loader looks.
void removeRuntimeRegistrations();

// Deletes every WebView2 group policy (Software\Policies\Microsoft\Edge\WebView2) in
// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER.
void removeWebView2Policies();

// One value under Software\Policies\Microsoft\Edge\WebView2\<policy> in `root`, deleted with
// the object.
class ScopedPolicy {
  public:
    ScopedPolicy(HKEY root, const std::wstring& policy, const std::wstring& name,
                 const std::wstring& text); // REG_SZ
    ScopedPolicy(HKEY root, const std::wstring& policy, const std::wstring& name, DWORD number);
    ScopedPolicy(HKEY root, const std::wstring& policy, const std::wstring& name, DWORD type,
                 const void* data, DWORD bytes); // any type and data
    ~ScopedPolicy();
    ScopedPolicy(const ScopedPolicy&) = delete;
    ScopedPolicy& operator=(const ScopedPolicy&) = delete;

  private:
    HKEY root_;
    std::wstring key_;
    std::wstring name_;
};

// The fake runtime installed under a temporary folder as
// <root>\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll and registered for a channel; the
// registration and the files go with the object.
class RegisteredFakeRuntime {
  public:
    enum class Scope { perUser, perMachine }; // HKCU, or HKLM in the 32-bit view
    struct Options {
        Scope scope = Scope::perUser;
        std::wstring version = L"131.0.2903.146"; // the folder's name, whatever it is
        bool installDll = true;                   // false: registered, but the DLL is missing
        int channel = 0;                          // 0 Stable, 1 Beta, 2 Dev, 3 Canary
        bool registered = true;                   // false: only the files (a fixed version)
    };
    RegisteredFakeRuntime();
    explicit RegisteredFakeRuntime(Options options);
    ~RegisteredFakeRuntime();
    RegisteredFakeRuntime(const RegisteredFakeRuntime&) = delete;
    RegisteredFakeRuntime& operator=(const RegisteredFakeRuntime&) = delete;

    [[nodiscard]] const std::wstring& versionFolder() const { return versionFolder_; }
    [[nodiscard]] std::wstring dllPath() const;

  private:
    Options options_;
    TempDir root_;
    std::wstring versionFolder_;
};

} // namespace qp::test
