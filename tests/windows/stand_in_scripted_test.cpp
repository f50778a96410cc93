// The stand-in runtime driven in this process through the host's own interface declarations: every
// method the host calls must reach the stand-in's function for that documented slot (the stand-in
// lays out its tables by slot number, independently of webview2/webview2_abi.hpp), completions and
// events must come later from message dispatch, and the script's failures must come out as
// scripted.
#include "webview2/webview2_abi.hpp"
#include "tests/windows/support/webview_handlers.hpp"
#include "tests/windows/support/program_copy.hpp"
#include "tests/windows/support/registry_fixtures.hpp"
#include "tests/windows/support/stand_in_log.hpp"
#include "tests/windows/support/stand_in_script.hpp"
#include "win/com_ptr.hpp"
#include "win/unique_resource.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qp::test {
namespace {

// Upper bound in milliseconds for every wait that expects something to happen, both through
// pumpUntil and through standInWakeUpsUntil. A delivery that never comes fails its expectation
// after at most ten seconds instead of hanging the run.
constexpr DWORD waitMs = 10000;

// The stand-in loader loaded into this test, pointed at this test's log and script.
class StandInTest : public ::testing::Test {
  protected:
    // loadStandInEntry fills module_, which TearDown later frees. The two variables are set before
    // any start, so every start in this test logs to, and reads its script from, this fixture's
    // own files.
    void SetUp() override {
        entry_ = loadStandInEntry(module_);
        ASSERT_NE(entry_, nullptr);
        SetEnvironmentVariableW(L"QP_STAND_IN_LOG", files_.log.c_str());
        SetEnvironmentVariableW(L"QP_STAND_IN_SCRIPT", files_.script.path().c_str());
        window_ = CreateWindowExW(0, L"STATIC", L"stand-in host", WS_OVERLAPPEDWINDOW, 10, 20, 300,
                                  200, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }
    // The variables are cleared before the library is freed, so they do not still name this
    // fixture's files during a later test in the same process. Tests that reload the module leave
    // module_ on the last loaded copy, which this frees.
    void TearDown() override {
        DestroyWindow(window_);
        SetEnvironmentVariableW(L"QP_STAND_IN_LOG", nullptr);
        SetEnvironmentVariableW(L"QP_STAND_IN_SCRIPT", nullptr);
        FreeLibrary(module_);
    }

    // Runs the entry and waits for its completion; the environment is kept with a reference.
    HRESULT startEnvironment(ComPtr<ICoreWebView2Environment>& environment) {
        // Stays E_PENDING when the completion never comes within waitMs, so a missing completion
        // can never pass for S_OK.
        HRESULT completed = E_PENDING;
        EnvironmentHandler handler([&](HRESULT result, ICoreWebView2Environment* created) {
            completed = result;
            environment = ComPtr<ICoreWebView2Environment>(created);
            return S_OK;
        });
        HRESULT started = entry_(nullptr, L"C:\\data dir", nullptr, &handler);
        // Completions must come only later, from message dispatch; a call made before the entry
        // returned would already show here.
        EXPECT_EQ(handler.calls(), 0) << "completion called inside the entry";
        // A failed entry returns its HRESULT at once and no completion is awaited. A completion
        // that still came would only show up in a later pump.
        if (FAILED(started)) {
            return started;
        }
        EXPECT_TRUE(pumpUntil([&] { return handler.calls() == 1; }, waitMs));
        EXPECT_EQ(handler.refs(), 1) << "the stand-in keeps the handler after completing";
        return completed;
    }

    // Same pattern as startEnvironment, on window_: no completion inside the call, one completion
    // later, and the handler released afterwards.
    HRESULT startController(ICoreWebView2Environment* environment,
                            ComPtr<ICoreWebView2Controller>& controller) {
        HRESULT completed = E_PENDING;
        ControllerHandler handler([&](HRESULT result, ICoreWebView2Controller* created) {
            completed = result;
            controller = ComPtr<ICoreWebView2Controller>(created);
            return S_OK;
        });
        HRESULT started = environment->CreateCoreWebView2Controller(window_, &handler);
        EXPECT_EQ(handler.calls(), 0) << "completion called inside CreateCoreWebView2Controller";
        if (FAILED(started)) {
            return started;
        }
        EXPECT_TRUE(pumpUntil([&] { return handler.calls() == 1; }, waitMs));
        EXPECT_EQ(handler.refs(), 1);
        return completed;
    }

    // The environment, controller and webview of one start, each kept with a reference; false
    // (and the failure reported) when one of them can't be had.
    [[nodiscard]] bool startWebView(ComPtr<ICoreWebView2Environment>& environment,
                                    ComPtr<ICoreWebView2Controller>& controller,
                                    ComPtr<ICoreWebView2>& webView) {
        // The controller is only tried when the environment completed with S_OK. Any other result,
        // including the E_PENDING left by a timeout, ends the start here as a failure.
        if (startEnvironment(environment) != S_OK ||
            startController(environment.get(), controller) != S_OK) {
            ADD_FAILURE() << "no controller";
            return false;
        }
        // Succeeds only when get_CoreWebView2 returns S_OK and also hands back a non-null pointer.
        return controller->get_CoreWebView2(webView.put()) == S_OK && webView;
    }

    // Reads the whole file anew on each call, so every check sees the lines written up to that
    // moment, not a snapshot.
    [[nodiscard]] std::vector<std::string> log() const { return readStandInLog(files_.log); }
    [[nodiscard]] std::vector<std::string> rules() const {
        return logLinesStartingWith(log(), "Rule.");
    }

    // Members are built in declaration order and destroyed in reverse. files_{dir_} therefore
    // needs dir_ declared before it, and apartment_, being first, outlives everything else here.
    SingleThreadedApartment apartment_;
    TempDir dir_;
    StandInFiles files_{dir_};
    HMODULE module_ = nullptr;
    CreateCoreWebView2EnvironmentWithOptionsFn entry_ = nullptr;
    HWND window_ = nullptr;
};

TEST_F(StandInTest, EveryMethodTheHostCallsReachesItsDocumentedSlot) {
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    ASSERT_TRUE(startWebView(environment, controller, webView));
    BOOL visible = FALSE;
    // A new controller must report TRUE. The first get_IsVisible is also the first line after
    // Controller.get_CoreWebView2 in the expected list.
    EXPECT_EQ(controller->get_IsVisible(&visible), S_OK);
    EXPECT_EQ(visible, TRUE) << "a new controller is visible";
    EXPECT_EQ(controller->put_IsVisible(FALSE), S_OK);
    EXPECT_EQ(controller->put_IsVisible(2), S_OK); // any non-zero BOOL is TRUE
    EXPECT_EQ(controller->get_IsVisible(&visible), S_OK);
    EXPECT_EQ(visible, TRUE);
    // A null out-pointer is refused with E_POINTER, yet the call is still logged. That is why the
    // expected list holds three get_IsVisible lines.
    EXPECT_EQ(controller->get_IsVisible(nullptr), E_POINTER);
    // Logged as left,top,right,bottom; here that is 1,2,301,202.
    EXPECT_EQ(controller->put_Bounds(RECT{1, 2, 301, 202}), S_OK);
    // The expected list shows the reason logged as its numeric value, 0.
    EXPECT_EQ(controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC), S_OK);
    EXPECT_EQ(controller->NotifyParentWindowPositionChanged(), S_OK);
    // The handlers here only prove that registration reaches the right slot. One token variable
    // serves every registration, because none of them is removed in this test.
    AcceleratorHandler accelerator([](auto, auto) { return S_OK; });
    EventRegistrationToken token{};
    EXPECT_EQ(controller->add_AcceleratorKeyPressed(&accelerator, &token), S_OK);
    ComPtr<ICoreWebView2Settings> settings;
    ASSERT_EQ(webView->get_Settings(settings.put()), S_OK);
    EXPECT_EQ(settings->put_AreDefaultContextMenusEnabled(FALSE), S_OK);
    EXPECT_EQ(settings->put_AreDevToolsEnabled(FALSE), S_OK);
    MessageHandler message([](auto, auto) { return S_OK; });
    PermissionHandler permission([](auto, auto) { return S_OK; });
    ResourceHandler resource([](auto, auto) { return S_OK; });
    NavigationHandler navigation([](auto, auto) { return S_OK; });
    EXPECT_EQ(webView->add_WebMessageReceived(&message, &token), S_OK);
    EXPECT_EQ(webView->add_PermissionRequested(&permission, &token), S_OK);
    EXPECT_EQ(webView->add_WebResourceRequested(&resource, &token), S_OK);
    EXPECT_EQ(webView->add_NavigationCompleted(&navigation, &token), S_OK);
    EXPECT_EQ(webView->AddScriptToExecuteOnDocumentCreated(L"init()", nullptr), S_OK);
    ASSERT_TRUE(pumpUntil(
        [&] { return !logLinesStartingWith(log(), "StandIn.AddScriptCompleted").empty(); },
        waitMs));
    EXPECT_EQ(webView->Navigate(L"https://example.test/"), S_OK);
    EXPECT_EQ(webView->PostWebMessageAsString(L"echo"), S_OK);
    EXPECT_EQ(webView->ExecuteScript(L"reply()", nullptr), S_OK);
    // The test waits for StandIn.Idle, which the expected list places last, after the navigation's
    // arguments are destroyed.
    ASSERT_TRUE(
        pumpUntil([&] { return !logLinesStartingWith(log(), "StandIn.Idle").empty(); }, waitMs));

    // Window., Handler. and Thread. lines are dropped from the comparison. Handler lines are
    // checked in the loop below; the window state and the apartment have tests of their own.
    std::vector<std::string> calls;
    for (const auto& line : log()) {
        if (!line.starts_with("Window.") && !line.starts_with("Handler.") &&
            !line.starts_with("Thread.")) {
            calls.push_back(line);
        }
    }
    std::vector<std::string> expected = {
        "Loader.CreateCoreWebView2EnvironmentWithOptions null \"C:\\\\data dir\" null",
        "Environment.CreateCoreWebView2Controller " + hwndText(window_),
        "Controller.get_CoreWebView2",
        "Controller.get_IsVisible",
        "Controller.put_IsVisible 0",
        "Controller.put_IsVisible 2",
        "Controller.get_IsVisible",
        "Controller.get_IsVisible",
        "Controller.put_Bounds 1,2,301,202",
        "Controller.MoveFocus 0",
        "Controller.NotifyParentWindowPositionChanged",
        "Controller.add_AcceleratorKeyPressed",
        "WebView.get_Settings",
        "Settings.put_AreDefaultContextMenusEnabled 0",
        "Settings.put_AreDevToolsEnabled 0",
        "WebView.add_WebMessageReceived",
        "WebView.add_PermissionRequested",
        "WebView.add_WebResourceRequested",
        "WebView.add_NavigationCompleted",
        "WebView.AddScriptToExecuteOnDocumentCreated \"init()\"",
        "StandIn.AddScriptCompleted 0x00000000 \"1\"",
        "WebView.Navigate \"https://example.test/\"",
        "WebView.PostWebMessageAsString \"echo\"",
        "WebView.ExecuteScript \"reply()\"",
        "NavigationArgs.Destroyed", // the navigation completed, with no handler
        "StandIn.Idle",
    };
    // Comparing the joined text shows the whole sequence when it fails, rather than only the first
    // position that differs.
    EXPECT_EQ(joinedLines(calls), joinedLines(expected));
    for (const auto& line : logLinesStartingWith(log(), "Handler.")) {
        EXPECT_TRUE(line.ends_with(".QueryInterface ok")) << line;
    }
}

TEST_F(StandInTest, WindowStateIsReadInsideTheProcess) {
    ShowWindow(window_, SW_SHOW);
    ComPtr<ICoreWebView2Environment> environment;
    ASSERT_EQ(startEnvironment(environment), S_OK);
    ComPtr<ICoreWebView2Controller> controller;
    ASSERT_EQ(startController(environment.get(), controller), S_OK);
    RECT rect{};
    GetWindowRect(window_, &rect);
    auto states = logLinesStartingWith(log(), "Window.State ");
    // Exactly one state line is expected, written at controller creation. The rect is compared
    // with this process's own GetWindowRect, and the DPI awareness with this thread's context.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0],
              "Window.State class=\"Static\" title=\"stand-in host\" visible=1 zoomed=0 rect=" +
                  std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
                  std::to_string(rect.right) + "," + std::to_string(rect.bottom) +
                  " bigIcon=0 smallIcon=0 iconsFromResource1=0 dpiAwareness=" +
                  std::to_string(static_cast<int>(
                      GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()))));
}

// Each object is destroyed at its own last reference, not its parent's. After controller.reset the
// webview still lives because the test holds it, and the environment outlives both until its own
// reset.
TEST_F(StandInTest, ObjectsLiveAsLongAsTheirReferences) {
    ComPtr<ICoreWebView2Environment> environment;
    ASSERT_EQ(startEnvironment(environment), S_OK);
    EXPECT_TRUE(logLinesStartingWith(log(), "Environment.Destroyed").empty());
    ComPtr<ICoreWebView2Controller> controller;
    ASSERT_EQ(startController(environment.get(), controller), S_OK);
    ComPtr<ICoreWebView2> webView;
    ASSERT_EQ(controller->get_CoreWebView2(webView.put()), S_OK);
    controller.reset();
    EXPECT_EQ(logLinesStartingWith(log(), "Controller.Destroyed").size(), 1u);
    EXPECT_TRUE(logLinesStartingWith(log(), "WebView.Destroyed").empty());
    webView.reset();
    EXPECT_EQ(logLinesStartingWith(log(), "WebView.Destroyed").size(), 1u);
    environment.reset();
    EXPECT_EQ(logLinesStartingWith(log(), "Environment.Destroyed").size(), 1u);
}

// One parameter: name becomes the test-name suffix, directive is the script word, and failingStep
// selects the call that has to fail.
struct FailureCase {
    const char* name;
    const char* directive;
    const char* failingStep; // "entry", "environment", "controller", "settings", ...
};

// gtest prints a failing case's parameter through this function, so only the directive shows in
// the output.
void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.directive;
}

class StandInFailureTest : public StandInTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StandInFailureTest, ScriptedFailureComesFromItsStep) {
    const FailureCase& c = GetParam();
    // Every case arms its directive with 0x80004005, the value of E_FAIL, which is why each
    // failing step below expects E_FAIL.
    files_.script.line(std::string(c.directive) + " 0x80004005");
    const std::string step = c.failingStep;
    ComPtr<ICoreWebView2Environment> environment;
    HRESULT result = startEnvironment(environment);
    // Both cases show up the same way: "entry" through the entry's return value, "environment"
    // through the completion. Either way the test gets no environment pointer.
    if (step == "entry" || step == "environment") {
        EXPECT_EQ(result, E_FAIL);
        EXPECT_FALSE(environment);
        return;
    }
    ASSERT_EQ(result, S_OK);
    ComPtr<ICoreWebView2Controller> controller;
    result = startController(environment.get(), controller);
    if (step == "controller") {
        EXPECT_EQ(result, E_FAIL);
        EXPECT_FALSE(controller);
        return;
    }
    ASSERT_EQ(result, S_OK);
    ComPtr<ICoreWebView2> webView;
    ASSERT_EQ(controller->get_CoreWebView2(webView.put()), S_OK);
    ComPtr<ICoreWebView2Settings> settings;
    result = webView->get_Settings(settings.put());
    if (step == "settings") {
        EXPECT_EQ(result, E_FAIL);
        EXPECT_FALSE(settings);
        return;
    }
    ASSERT_EQ(result, S_OK);
    // Each put fails only under its own directive; the other one must still succeed.
    EXPECT_EQ(settings->put_AreDefaultContextMenusEnabled(FALSE),
              step == "contextmenus" ? E_FAIL : S_OK);
    EXPECT_EQ(settings->put_AreDevToolsEnabled(FALSE), step == "devtools" ? E_FAIL : S_OK);
}

// The name lambda gives each instance its suffix, for example
// Directives/StandInFailureTest.ContextMenus.
INSTANTIATE_TEST_SUITE_P(
    Directives, StandInFailureTest,
    ::testing::Values(FailureCase{"Entry", "entry-result", "entry"},
                      FailureCase{"Environment", "environment-result", "environment"},
                      FailureCase{"Controller", "controller-result", "controller"},
                      FailureCase{"Settings", "settings-result", "settings"},
                      FailureCase{"ContextMenus", "contextmenus-result", "contextmenus"},
                      FailureCase{"DevTools", "devtools-result", "devtools"}),
    [](const auto& test) { return std::string(test.param.name); });

// One delivered message as the handler read it. The defaulted == makes whole vectors of messages
// comparable in one expectation.
struct ReceivedMessage {
    HRESULT asString;
    std::optional<std::wstring> text; // nullopt: a null pointer
    std::wstring json;
    std::wstring source;
    bool operator==(const ReceivedMessage&) const = default;
};

// A null string becomes nullopt, so a message with no string form can be told apart from an empty
// string.
std::optional<std::wstring> take(CoTaskString& text) {
    if (text.get() == nullptr) {
        return std::nullopt;
    }
    return std::wstring(text.get());
}

// The script holds three messages and a permission request, each delivered 20 ms after the one
// before. The first message holds a lone surrogate and a double quote, and messageStringRepeat(3,
// "ab") gives a single message, "ababab", not three.
TEST_F(StandInTest, ScriptedEventsArriveInOrderAfterTheFirstNavigation) {
    files_.script.messageString(L"\xD800z\"b")
        .messageJson("{\"id\":1}")
        .messageStringRepeat(3, L"ab")
        .permission(COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, L"https://x.test/p")
        .eventDelayMs(20);
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    ASSERT_TRUE(startWebView(environment, controller, webView));

    std::vector<ReceivedMessage> messages;
    // Set for the duration of a handler, so a delivery that starts inside another delivery fails
    // the expectation.
    bool inside = false;
    MessageHandler message(
        [&](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
            EXPECT_FALSE(inside) << "an event delivered inside another";
            EXPECT_EQ(sender, webView.get());
            inside = true;
            CoTaskString text;
            CoTaskString json;
            CoTaskString source;
            HRESULT asString = args->TryGetWebMessageAsString(text.put());
            EXPECT_EQ(args->get_WebMessageAsJson(json.put()), S_OK);
            EXPECT_EQ(args->get_Source(source.put()), S_OK);
            messages.push_back({asString, take(text), json.get(), source.get()});
            inside = false;
            return S_OK;
        });
    std::wstring permissionUri;
    // -1 is no valid kind, so a get_PermissionKind that never wrote a value cannot match the
    // expected kind.
    COREWEBVIEW2_PERMISSION_KIND permissionKind = -1;
    PermissionHandler permission(
        [&](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            CoTaskString uri;
            EXPECT_EQ(args->get_Uri(uri.put()), S_OK);
            permissionUri = uri.get();
            EXPECT_EQ(args->get_PermissionKind(&permissionKind), S_OK);
            EXPECT_EQ(args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW), S_OK);
            return S_OK;
        });
    EventRegistrationToken messageToken{};
    EventRegistrationToken permissionToken{};
    ASSERT_EQ(webView->add_WebMessageReceived(&message, &messageToken), S_OK);
    ASSERT_EQ(webView->add_PermissionRequested(&permission, &permissionToken), S_OK);
    (void)pumpUntil([] { return false; }, 200);
    EXPECT_TRUE(messages.empty()) << "events before any navigation";

    ASSERT_EQ(webView->Navigate(L"https://app.test/"), S_OK);
    EXPECT_TRUE(messages.empty()) << "an event delivered inside Navigate";
    ASSERT_TRUE(
        pumpUntil([&] { return !logLinesStartingWith(log(), "StandIn.Idle").empty(); }, waitMs));

    const std::wstring source = L"https://app.test/";
    // A string message's JSON is its text in quotes with the inner quote escaped, and the
    // surrogate passes through unchanged both ways. The JSON message has no string form: it gives
    // E_INVALIDARG and a null text. Every source is the address navigated to.
    EXPECT_EQ(messages, (std::vector<ReceivedMessage>{
                            {S_OK, std::wstring(L"\xD800z\"b"), L"\"\xD800z\\\"b\"", source},
                            {E_INVALIDARG, std::nullopt, L"{\"id\":1}", source},
                            {S_OK, std::wstring(L"ababab"), L"\"ababab\"", source},
                        }));
    EXPECT_EQ(permissionUri, L"https://x.test/p");
    EXPECT_EQ(permissionKind, COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ);
    std::vector<std::string> events;
    // NavigationArgs lines are left out, since no navigation handler is registered here. What
    // remains shows each event's arguments destroyed before the next event is raised.
    for (const auto& line : log()) {
        if (line.starts_with("Event.") || line.starts_with("PermissionArgs.put_State") ||
            line.starts_with("StandIn.Idle") ||
            (line.ends_with("Args.Destroyed") && !line.starts_with("NavigationArgs."))) {
            events.push_back(line);
        }
    }
    EXPECT_EQ(joinedLines(events), joinedLines({
                                       "Event.WebMessageReceived 1",
                                       "WebMessageArgs.Destroyed",
                                       "Event.WebMessageReceived 2",
                                       "WebMessageArgs.Destroyed",
                                       "Event.WebMessageReceived 3",
                                       "WebMessageArgs.Destroyed",
                                       "Event.PermissionRequested 1 6 \"https://x.test/p\"",
                                       "PermissionArgs.put_State 1",
                                       "PermissionArgs.Destroyed",
                                       "StandIn.Idle",
                                   }));

    // A removed handler is released; one still registered is held.
    EXPECT_EQ(message.refs(), 2);
    EXPECT_EQ(webView->remove_WebMessageReceived(messageToken), S_OK);
    EXPECT_EQ(message.refs(), 1);
    EXPECT_EQ(permission.refs(), 2);
    EXPECT_EQ(webView->remove_PermissionRequested(permissionToken), S_OK);
    EXPECT_EQ(permission.refs(), 1);
}

// The real runtime refuses a caller in a multithreaded apartment, before it starts anything.
TEST_F(StandInTest, EntryFailsForACallerInAMultithreadedApartment) {
    EnvironmentHandler handler([](auto, auto) { return S_OK; });
    HRESULT result = E_PENDING;
    // A fresh thread that joins the multithreaded apartment calls the entry. The entry must fail
    // there and then, with RPC_E_CHANGED_MODE, and log the apartment it saw.
    std::thread caller([&] {
        HRESULT initialised = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        EXPECT_EQ(initialised, S_OK);
        result = entry_(nullptr, L"x", nullptr, &handler);
        // CoUninitialize is only called to balance a successful CoInitializeEx.
        if (SUCCEEDED(initialised)) {
            CoUninitialize();
        }
    });
    caller.join();
    EXPECT_EQ(result, RPC_E_CHANGED_MODE);
    EXPECT_EQ(logLinesStartingWith(log(), "Thread."),
              std::vector<std::string>{"Thread.Apartment mta"});
    (void)pumpUntil([] { return false; }, 300); // a late call would show up here
    // A refused entry never calls the handler and keeps no reference to it.
    EXPECT_EQ(handler.calls(), 0);
    EXPECT_EQ(handler.refs(), 1);
}

// ICoreWebView2EnvironmentOptions as a host would pass it: slot 3 gives the arguments, allocated
// with CoTaskMemAlloc for the runtime to free.
struct EnvironmentOptions : IUnknown {
    std::wstring arguments;
    // Answers IUnknown and the options interface with this object and anything else with
    // E_NOINTERFACE, writing null to *out in that case.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        static constexpr IID options = {
            0x2FDE08A8, 0x1E9A, 0x4766, {0x8C, 0x05, 0x95, 0xA9, 0xCE, 0xB9, 0xD1, 0xC5}};
        *out = iid == IID_IUnknown || iid == options ? this : nullptr;
        return *out != nullptr ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; } // lives on the test's stack
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    // Copies the terminator as well; for "--a" that is 4 wide characters, 8 bytes. Empty arguments
    // give a one-character buffer holding only the terminator.
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) {
        std::size_t bytes = (arguments.size() + 1) * sizeof(wchar_t);
        *value = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        std::memcpy(*value, arguments.c_str(), bytes);
        return S_OK;
    }
};

// On Windows the runtime reads the additional browser arguments when an environment is made:
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, else the AdditionalBrowserArguments policy (the
// machine's first), else the options; the scripted engine has no browser, so a debugging port
// asked of it only shows in the log.
TEST_F(StandInTest, TheAdditionalBrowserArgumentsAreReadWhereTheRuntimeReads) {
    const struct {
        const char* name;
        const wchar_t* environment;
        const wchar_t* machinePolicy;
        const wchar_t* userPolicy;
        const wchar_t* options;
        std::vector<std::string> lines;
    } cases[] = {
        {"the variable beats the policies and the options",
         L"--remote-debugging-port=9333 \"--user-data-dir=C:\\my data\" --lang=fr",
         L"--remote-debugging-port=1",
         L"--remote-debugging-port=2",
         L"--remote-debugging-port=3",
         {"StandIn.BrowserArguments environment "
          "\"--remote-debugging-port=9333 \\\"--user-data-dir=C:\\\\my data\\\" --lang=fr\"",
          "StandIn.BrowserArgumentRefused \"--user-data-dir=C:\\\\my data\"",
          "StandIn.DebuggingPortNotOpened 9333"}},
        {"the machine's policy beats the user's",
         nullptr,
         L"--remote-debugging-port=9444",
         L"--remote-debugging-port=2",
         nullptr,
         {"StandIn.BrowserArguments policy-machine \"--remote-debugging-port=9444\"",
          "StandIn.DebuggingPortNotOpened 9444"}},
        {"the user's policy beats the options",
         nullptr,
         nullptr,
         L"--headless",
         L"--remote-debugging-port=3",
         {"StandIn.BrowserArguments policy-user \"--headless\"",
          "StandIn.BrowserArgumentRefused \"--headless\""}},
        {"the options, when nothing else is set",
         nullptr,
         nullptr,
         nullptr,
         L"--remote-debugging-port=9555",
         {"StandIn.BrowserArguments options \"--remote-debugging-port=9555\"",
          "StandIn.DebuggingPortNotOpened 9555"}},
        {"nothing at all", nullptr, nullptr, nullptr, nullptr, {}},
    };
    // Any WebView2 policy already on the machine is removed first, so that only each case's own
    // policies take part.
    removeWebView2Policies();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The optionals are declared inside the loop body, so a case's policies are destroyed
        // before the next case begins.
        std::optional<ScopedPolicy> machine, user;
        if (c.machinePolicy != nullptr) {
            machine.emplace(HKEY_LOCAL_MACHINE, L"AdditionalBrowserArguments", L"*",
                            c.machinePolicy);
        }
        if (c.userPolicy != nullptr) {
            user.emplace(HKEY_CURRENT_USER, L"AdditionalBrowserArguments", L"*", c.userPolicy);
        }
        // Passing nullptr deletes the variable, so cases without one truly have none.
        SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", c.environment);
        // The options object is passed only when the case has options; otherwise the entry gets
        // null, and the empty string is never read.
        EnvironmentOptions options;
        options.arguments = c.options != nullptr ? c.options : L"";
        // The log keeps growing across cases, so only the lines written after this point count for
        // this case.
        const std::size_t before = log().size();
        EnvironmentHandler handler([](auto, auto) { return S_OK; });
        EXPECT_EQ(
            entry_(nullptr, L"C:\\data dir", c.options != nullptr ? &options : nullptr, &handler),
            S_OK);
        EXPECT_TRUE(pumpUntil([&] { return handler.calls() == 1; }, waitMs));
        std::vector<std::string> all = log();
        std::vector<std::string> lines; // this entry's
        for (std::size_t i = before; i < all.size(); ++i) {
            if (all[i].starts_with("StandIn.BrowserArgument") ||
                all[i].starts_with("StandIn.DebuggingPort")) {
                lines.push_back(all[i]);
            }
        }
        EXPECT_EQ(joinedLines(lines), joinedLines(c.lines));
    }
    // The variable is removed after the loop so it cannot reach a later test's starts.
    SetEnvironmentVariableW(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", nullptr);
}

// A browser process exit kills every object of that browser; the script goes on at the first
// Navigate of the next one, and results armed before the exit apply once each.
TEST_F(StandInTest, BrowserProcessExitKillsItsObjectsAndTheScriptGoesOnWithTheNext) {
    files_.script.processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)
        .nextEntryResult(static_cast<HRESULT>(0x80070002))
        .nextControllerResult(E_FAIL)
        .processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
        .messageString(L"after");
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    ASSERT_TRUE(startWebView(environment, controller, webView));
    std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND> kinds;
    FailureHandler failure([&](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
        EXPECT_EQ(sender, webView.get());
        COREWEBVIEW2_PROCESS_FAILED_KIND kind = -1;
        EXPECT_EQ(args->get_ProcessFailedKind(&kind), S_OK);
        kinds.push_back(kind);
        return S_OK;
    });
    EventRegistrationToken token{};
    ASSERT_EQ(webView->add_ProcessFailed(&failure, &token), S_OK);
    int messages = 0;
    // This handler is only registered on the second webview, so a delivery from the dead one
    // fails.
    MessageHandler message([&](ICoreWebView2* sender, auto) {
        EXPECT_NE(sender, webView.get()) << "a message from the dead webview";
        ++messages;
        return S_OK;
    });
    ASSERT_EQ(webView->Navigate(L"https://app.test/"), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return kinds.size() == 2; }, waitMs));
    // The kinds come in script order: RENDER_PROCESS_UNRESPONSIVE, then BROWSER_PROCESS_EXITED.
    EXPECT_EQ(kinds, (std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND>{2, 0}));

    // After the exit, the dead objects refuse work with HRESULT_FROM_WIN32(ERROR_INVALID_STATE).
    // remove_ProcessFailed and Close still return S_OK, and creating a controller is refused even
    // with a null handler. Each refused call is logged under "Dead.".
    const HRESULT invalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    EXPECT_EQ(controller->put_Bounds(RECT{0, 0, 10, 10}), invalidState);
    EXPECT_EQ(webView->Navigate(L"https://app.test/"), invalidState);
    EXPECT_EQ(webView->remove_ProcessFailed(token), S_OK);
    EXPECT_EQ(controller->Close(), S_OK);
    EXPECT_EQ(environment->CreateCoreWebView2Controller(window_, nullptr), invalidState);
    (void)pumpUntil([] { return false; }, 200);
    EXPECT_EQ(messages, 0) << "the script went on without a new browser";

    // Each armed result applies to exactly one start. The first new entry fails with the armed
    // value and the next succeeds; the controller result works the same way.
    EXPECT_EQ(startEnvironment(environment), static_cast<HRESULT>(0x80070002));
    ASSERT_EQ(startEnvironment(environment), S_OK);
    EXPECT_EQ(startController(environment.get(), controller), E_FAIL);
    ASSERT_EQ(startController(environment.get(), controller), S_OK);
    ComPtr<ICoreWebView2> second;
    ASSERT_EQ(controller->get_CoreWebView2(second.put()), S_OK);
    ASSERT_EQ(second->add_WebMessageReceived(&message, &token), S_OK);
    // The first Navigate of the new browser's webview resumes the script, so "after" is delivered
    // now and only once.
    ASSERT_EQ(second->Navigate(L"https://app.test/"), S_OK);
    ASSERT_TRUE(
        pumpUntil([&] { return !logLinesStartingWith(log(), "StandIn.Idle").empty(); }, waitMs));
    EXPECT_EQ(messages, 1);

    std::vector<std::string> events;
    for (const auto& line : log()) {
        if (line.starts_with("Event.") || line.starts_with("StandIn.") ||
            line.starts_with("Dead.") || line.starts_with("Controller.Close") ||
            line.starts_with("ProcessFailedArgs.")) {
            events.push_back(line);
        }
    }
    // The armed results are logged when the script reaches them, between the two failures. Every
    // Dead line comes after BrowserProcessExited.
    EXPECT_EQ(joinedLines(events), joinedLines({
                                       "Event.ProcessFailed 1 2",
                                       "ProcessFailedArgs.get_ProcessFailedKind",
                                       "ProcessFailedArgs.Destroyed",
                                       "StandIn.NextEntryResult 0x80070002",
                                       "StandIn.NextControllerResult 0x80004005",
                                       "Event.ProcessFailed 2 0",
                                       "ProcessFailedArgs.get_ProcessFailedKind",
                                       "ProcessFailedArgs.Destroyed",
                                       "Event.BrowserProcessExited 1 4004",
                                       "Dead.Controller.put_Bounds",
                                       "Dead.WebView.Navigate",
                                       "Dead.WebView.remove_ProcessFailed",
                                       "Controller.Close",
                                       "Dead.Environment.CreateCoreWebView2Controller",
                                       "Event.WebMessageReceived 1",
                                       "StandIn.Idle",
                                   }));
}

TEST_F(StandInTest, ScriptLinesItDoesNotUnderstandAreLoggedAndSkipped) {
    files_.script.line("# a comment")
        .line("no-such-directive 1")
        .line("message-string unquoted")
        .line("controller-result zz");
    ComPtr<ICoreWebView2Environment> environment;
    ASSERT_EQ(startEnvironment(environment), S_OK);
    EXPECT_EQ(logLinesStartingWith(log(), "StandIn.ScriptError"),
              (std::vector<std::string>{"StandIn.ScriptError 2 \"no-such-directive 1\"",
                                        "StandIn.ScriptError 3 \"message-string unquoted\"",
                                        "StandIn.ScriptError 4 \"controller-result zz\""}));
}

// failing-starts leaves the first start alone and fails the given number after it, each at its
// place; malformed forms are script errors.
TEST_F(StandInTest, FailingStartsFailTheStartsAfterTheFirstInARow) {
    struct Case {
        std::string where;
        std::string failingStep; // entry, environment or controller
    };
    const Case cases[] = {
        {"entry", "entry"}, {"environment", "environment"}, {"controller", "controller"}};
    // Each case gets its own files and points the variables at them; TearDown clears them
    // afterwards.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        TempDir dir;
        StandInFiles files(dir);
        SetEnvironmentVariableW(L"QP_STAND_IN_LOG", files.log.c_str());
        SetEnvironmentVariableW(L"QP_STAND_IN_SCRIPT", files.script.path().c_str());
        files.script.failingStarts(2, c.where, E_FAIL)
            .line("failing-starts two entry 0x80004005")
            .line("failing-starts 1 nowhere 0x80004005")
            .line("failing-starts 1 entry");
        std::vector<HRESULT> results;
        for (int start = 0; start < 4; ++start) {
            ComPtr<ICoreWebView2Environment> environment;
            HRESULT result = startEnvironment(environment);
            if (SUCCEEDED(result)) {
                ComPtr<ICoreWebView2Controller> controller;
                result = startController(environment.get(), controller);
            }
            results.push_back(result);
        }
        // Worked out: start 1 is left alone, starts 2 and 3 are the two failing ones, and start 4
        // succeeds again.
        EXPECT_EQ(results, (std::vector<HRESULT>{S_OK, E_FAIL, E_FAIL, S_OK}));
        const std::vector<std::string> log = readStandInLog(files.log);
        EXPECT_EQ(logLinesStartingWith(log, "StandIn.FailingStart"),
                  (std::vector<std::string>{"StandIn.FailingStart 2 " + c.where + " 0x80004005",
                                            "StandIn.FailingStart 3 " + c.where + " 0x80004005"}));
        // Where it failed: the entry never completes, a failed environment asks for no controller.
        const std::size_t controllers =
            logLinesStartingWith(log, "Environment.CreateCoreWebView2Controller").size();
        // With "controller", all four starts reach CreateCoreWebView2Controller. With "entry" or
        // "environment", only starts 1 and 4 do.
        EXPECT_EQ(controllers, c.failingStep == "controller" ? 4u : 2u);
        // Read at each of the four starts.
        EXPECT_EQ(logLinesStartingWith(log, "StandIn.ScriptError").size(), 12u);
        EXPECT_EQ(logLinesStartingWith(log, "StandIn.ScriptError")[0],
                  "StandIn.ScriptError 2 \"failing-starts two entry 0x80004005\"");
    }
}

// A browser that exits while a start is under way (failing-first-starts from the first start,
// failing-starts after it): after the controller's completion, its webview reports the exit and
// never completes the page bridge's script. Windows: the runtime moves that webview to the closed
// state; its AddScript completion is then never delivered.
TEST_F(StandInTest, ABrowserExitWhileStartingLeavesTheScriptUncompleted) {
    // Only the first start's browser exits while starting. The trailing 0 is the result the log
    // shows as 0x00000000.
    files_.script.line("failing-first-starts 1 browser 0");
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        ComPtr<ICoreWebView2Environment> environment;
        ComPtr<ICoreWebView2Controller> controller;
        ComPtr<ICoreWebView2> webView;
        ASSERT_TRUE(startWebView(environment, controller, webView));
        std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND> kinds;
        FailureHandler failure([&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind = -1;
            EXPECT_EQ(args->get_ProcessFailedKind(&kind), S_OK);
            kinds.push_back(kind);
            return S_OK;
        });
        EventRegistrationToken token{};
        ASSERT_EQ(webView->add_ProcessFailed(&failure, &token), S_OK);
        int completions = 0;
        AddScriptHandler added([&](HRESULT, LPCWSTR) {
            ++completions;
            return S_OK;
        });
        ASSERT_EQ(webView->AddScriptToExecuteOnDocumentCreated(L"init()", &added), S_OK);
        // The test waits for whichever comes first, a failure or a completion, and then 200 ms
        // more. Start 1 must show kind 0, no completion, and a refused Navigate; start 2 must show
        // one completion and no failure.
        const bool fails = start == 1;
        (void)pumpUntil([&] { return !kinds.empty() || completions > 0; }, waitMs);
        (void)pumpUntil([] { return false; }, 200); // a completion that would still come
        EXPECT_EQ(kinds, fails ? std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND>{0}
                               : std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND>{});
        EXPECT_EQ(completions, fails ? 0 : 1);
        EXPECT_EQ(webView->Navigate(L"https://app.test/"),
                  fails ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE) : S_OK);
    }
    EXPECT_EQ(logLinesStartingWith(log(), "StandIn.FailingStart"),
              std::vector<std::string>{"StandIn.FailingStart 1 browser 0x00000000"});
    EXPECT_EQ(logLinesStartingWith(log(), "StandIn.BrowserExitedWhileStarting").size(), 1u);
}

// ICoreWebView2Environment5's BrowserProcessExited: raised once the browser's processes are gone,
// after a failure (kind 1, failed) or after the last controller closed (kind 0, normal); until
// then the user data folder is held and a new environment's controller fails with
// HRESULT_FROM_WIN32(ERROR_BUSY). Windows: the processes take as long as they take (a crash dump
// being written); the script gives the time.
TEST_F(StandInTest, BrowserProcessExitedComesOnceTheFolderIsFree) {
    // fail picks between a scripted failure and closing the controller. kind and raised give the
    // BrowserProcessExited that has to follow; no-browser-process-exited suppresses the event.
    struct Case {
        const char* name;
        std::vector<std::string> directives;
        bool fail; // else the controller is closed
        COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind;
        bool raised;
    };
    const Case cases[] = {
        {"failure", {"browser-exit-ms 400", "process-failed 0"}, true, 1, true},
        {"last controller closed", {"browser-exit-ms 400"}, false, 0, true},
        {"never raised", {"browser-exit-ms 400", "no-browser-process-exited"}, false, 0, false},
    };
    const HRESULT busy = HRESULT_FROM_WIN32(ERROR_BUSY);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's browser, whose controllers went with it, ends and frees the folder.
        (void)pumpUntil([] { return false; }, 600);
        TempDir dir;
        StandInFiles files(dir);
        SetEnvironmentVariableW(L"QP_STAND_IN_LOG", files.log.c_str());
        SetEnvironmentVariableW(L"QP_STAND_IN_SCRIPT", files.script.path().c_str());
        for (const std::string& directive : c.directives) {
            files.script.line(directive);
        }
        ComPtr<ICoreWebView2Environment> environment;
        ComPtr<ICoreWebView2Controller> controller;
        ComPtr<ICoreWebView2> webView;
        ASSERT_TRUE(startWebView(environment, controller, webView));
        void* later = nullptr;
        // QueryInterface adds the reference that attach then takes over, so environment5 releases
        // it exactly once.
        ASSERT_EQ(environment->QueryInterface(ICoreWebView2Environment5::iid, &later), S_OK);
        auto environment5 = ComPtr<ICoreWebView2Environment5>::attach(
            static_cast<ICoreWebView2Environment5*>(later));
        std::vector<std::pair<COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND, UINT32>> exits;
        ExitHandler exited([&](ICoreWebView2Environment* sender,
                               ICoreWebView2BrowserProcessExitedEventArgs* args) {
            EXPECT_EQ(static_cast<void*>(sender), static_cast<void*>(environment.get()));
            COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind = -1;
            UINT32 pid = 0;
            EXPECT_EQ(args->get_BrowserProcessExitKind(&kind), S_OK);
            EXPECT_EQ(args->get_BrowserProcessId(&pid), S_OK);
            exits.emplace_back(kind, pid);
            return S_OK;
        });
        EventRegistrationToken token{};
        ASSERT_EQ(environment5->add_BrowserProcessExited(&exited, &token), S_OK);
        // A failing case navigates so the scripted process-failed 0 fires; the other cases close
        // the only controller.
        if (c.fail) {
            ASSERT_EQ(webView->Navigate(L"https://app.test/"), S_OK);
            ASSERT_TRUE(pumpUntil(
                [&] {
                    return !logLinesStartingWith(readStandInLog(files.log), "Event.ProcessFailed")
                                .empty();
                },
                waitMs));
        } else {
            ASSERT_EQ(controller->Close(), S_OK);
        }
        // Held: a new environment's controller can't be created yet.
        ComPtr<ICoreWebView2Environment> next;
        ComPtr<ICoreWebView2Controller> nextController;
        // The new environment starts, but its controller is refused with ERROR_BUSY while the old
        // browser holds the folder, and no exit has been raised by then.
        ASSERT_EQ(startEnvironment(next), S_OK);
        EXPECT_EQ(startController(next.get(), nextController), busy);
        EXPECT_TRUE(exits.empty());
        (void)pumpUntil([&] { return !exits.empty(); }, 1000);
        EXPECT_EQ(exits.size(), c.raised ? 1u : 0u);
        if (!exits.empty()) {
            EXPECT_EQ(exits[0].first, c.kind);
            EXPECT_NE(exits[0].second, 0u);
        }
        // The folder is free afterwards even when the event was suppressed, so the retried
        // controller succeeds in every case.
        EXPECT_EQ(startController(next.get(), nextController), S_OK) << "the folder is free";
        EXPECT_EQ(environment5->remove_BrowserProcessExited(token), S_OK);
    }
}

// An older runtime has no ICoreWebView2Environment5; the versions before it are there. And a
// folder held at the process's first start (the browser of an earlier run that has not exited).
TEST_F(StandInTest, AnOlderRuntimeHasNoEnvironment5AndAHeldFolderFailsTheFirstController) {
    // no-environment5 removes only version 5. folder-held-at-start-ms 400 holds the folder at the
    // first start for 400 ms.
    files_.script.line("no-environment5").line("folder-held-at-start-ms 400");
    ComPtr<ICoreWebView2Environment> environment;
    ASSERT_EQ(startEnvironment(environment), S_OK);
    // Preset to a non-null value, so the next line proves the failed query wrote null.
    void* later = reinterpret_cast<void*>(1);
    EXPECT_EQ(environment->QueryInterface(ICoreWebView2Environment5::iid, &later), E_NOINTERFACE);
    EXPECT_EQ(later, nullptr);
    ASSERT_EQ(environment->QueryInterface(ICoreWebView2Environment4::iid, &later), S_OK);
    // Released by hand: the pointer is raw and was only needed to prove the interface is there.
    static_cast<IUnknown*>(later)->Release();
    ComPtr<ICoreWebView2Controller> controller;
    // The first controller is refused with ERROR_BUSY while the folder is held; after 500 ms, past
    // the 400, the second succeeds. FolderInUse is logged for that one refusal.
    EXPECT_EQ(startController(environment.get(), controller), HRESULT_FROM_WIN32(ERROR_BUSY));
    (void)pumpUntil([] { return false; }, 500);
    EXPECT_EQ(startController(environment.get(), controller), S_OK);
    EXPECT_EQ(logLinesStartingWith(log(), "StandIn.FolderInUse").size(), 1u);
}

// get_Source gives the current top-level document's address: about:blank until a navigation
// commits. A renderer that exits between Navigate and the commit (renderer-exits-before-commit)
// leaves it so, with no NavigationCompleted. Windows: the commit comes when the first response
// arrives; the scripted engine commits on the next dispatch.
TEST_F(StandInTest, TheSourceIsAboutBlankUntilTheNavigationCommits) {
    files_.script.line("renderer-exits-before-commit 1");
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    ASSERT_TRUE(startWebView(environment, controller, webView));
    // Returns "<null>" if no string came back. CoTaskMemFree accepts null, so the string is freed
    // either way.
    auto source = [&] {
        LPWSTR uri = nullptr;
        EXPECT_EQ(webView->get_Source(&uri), S_OK);
        std::wstring text = uri != nullptr ? uri : L"<null>";
        CoTaskMemFree(uri);
        return text;
    };
    int completed = 0;
    NavigationHandler navigation([&](auto, auto) {
        ++completed;
        return S_OK;
    });
    std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND> kinds;
    FailureHandler failure([&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind = -1;
        EXPECT_EQ(args->get_ProcessFailedKind(&kind), S_OK);
        kinds.push_back(kind);
        return S_OK;
    });
    // The one token variable is written by both registrations; neither is removed in this test.
    EventRegistrationToken token{};
    ASSERT_EQ(webView->add_NavigationCompleted(&navigation, &token), S_OK);
    ASSERT_EQ(webView->add_ProcessFailed(&failure, &token), S_OK);
    EXPECT_EQ(source(), L"about:blank");

    // The first navigation's renderer exits before the commit. That gives ProcessFailed kind 1, no
    // NavigationCompleted, and the source still about:blank.
    ASSERT_EQ(webView->Navigate(L"https://app.test/first"), S_OK);
    EXPECT_EQ(source(), L"about:blank") << "committed inside Navigate";
    ASSERT_TRUE(pumpUntil([&] { return !kinds.empty(); }, waitMs));
    (void)pumpUntil([] { return false; }, 200);
    EXPECT_EQ(kinds, std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND>{1});
    EXPECT_EQ(completed, 0);
    EXPECT_EQ(source(), L"about:blank");

    // Only the one navigation was scripted to fail, so the second commits, completes once, and
    // becomes the source.
    ASSERT_EQ(webView->Navigate(L"https://app.test/second"), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return completed == 1; }, waitMs));
    EXPECT_EQ(source(), L"https://app.test/second");
    EXPECT_EQ(kinds.size(), 1u);
}

// A renderer that exits before the commit may come with its navigation's failed completion, on
// either side of its ProcessFailed (the runtime does not document the order): as the script says,
// for the first navigations of the process, or for the next ones once an event has armed them.
// Nothing commits: the source stays the old document's.
TEST_F(StandInTest, ARendererExitBeforeTheCommitCompletesItsNavigationAsTheScriptSays) {
    // The first navigation completes, failed, before its ProcessFailed. A later event arms the
    // next one to complete after its failure instead.
    files_.script.line("renderer-exits-before-commit 1 failed-completion-first")
        .line("next-renderer-exits-before-commit 1 failed-completion-after");
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    ASSERT_TRUE(startWebView(environment, controller, webView));
    std::vector<std::string> seen; // each event with the source it saw
    const auto source = [&] {
        LPWSTR uri = nullptr;
        EXPECT_EQ(webView->get_Source(&uri), S_OK);
        std::string text = uri != nullptr ? quotedText(uri) : "<null>";
        CoTaskMemFree(uri);
        return text;
    };
    NavigationHandler navigation(
        [&](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
            // Starts at TRUE, so a get_IsSuccess that wrote nothing cannot pass for a failed
            // completion.
            BOOL success = TRUE;
            EXPECT_EQ(args->get_IsSuccess(&success), S_OK);
            seen.push_back("completed " + std::to_string(success) + " " + source());
            return S_OK;
        });
    FailureHandler failure([&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind = -1;
        EXPECT_EQ(args->get_ProcessFailedKind(&kind), S_OK);
        seen.push_back("failed " + std::to_string(kind) + " " + source());
        return S_OK;
    });
    EventRegistrationToken token{};
    ASSERT_EQ(webView->add_NavigationCompleted(&navigation, &token), S_OK);
    ASSERT_EQ(webView->add_ProcessFailed(&failure, &token), S_OK);
    // Each navigation waits until the running total of events seen reaches the count given: 2,
    // then 4, then 5.
    const auto navigate = [&](const wchar_t* uri, std::size_t events) {
        EXPECT_EQ(webView->Navigate(uri), S_OK);
        EXPECT_TRUE(pumpUntil([&] { return seen.size() >= events; }, waitMs));
    };

    navigate(L"https://app.test/first", 2);
    ASSERT_TRUE(pumpUntil(
        [&] { return !logLinesStartingWith(log(), "StandIn.NextRendererExits 1").empty(); },
        waitMs));
    navigate(L"https://app.test/second", 4);
    navigate(L"https://app.test/third", 5);
    (void)pumpUntil([] { return false; }, 200);
    const std::string blank = quotedText(L"about:blank");
    // Both failed navigations leave about:blank as the source, in the order the script chose for
    // each. Only the third commits and succeeds.
    EXPECT_EQ(joinedLines(seen),
              joinedLines({"completed 0 " + blank, "failed 1 " + blank, "failed 1 " + blank,
                           "completed 0 " + blank, "completed 1 \"https://app.test/third\""}));
    EXPECT_EQ(logLinesStartingWith(log(), "StandIn.RendererExitedBeforeCommit").size(), 2u);
}

// browser-exit-reported-first: after a browser failure the environment's BrowserProcessExited comes
// first, once the processes are gone (browser-exit-ms), and the webview's ProcessFailed follows.
TEST_F(StandInTest, ABrowserExitCanBeReportedBeforeItsFailure) {
    // browser-exit-reported-first with browser-exit-ms 300 and a browser failure of kind 0: the
    // environment's exit is reported before the webview's failure.
    files_.script.line("browser-exit-reported-first").line("browser-exit-ms 300").processFailed(0);
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    ASSERT_TRUE(startWebView(environment, controller, webView));
    void* later = nullptr;
    ASSERT_EQ(environment->QueryInterface(ICoreWebView2Environment5::iid, &later), S_OK);
    auto environment5 =
        ComPtr<ICoreWebView2Environment5>::attach(static_cast<ICoreWebView2Environment5*>(later));
    std::vector<std::string> seen;
    ExitHandler exited([&](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
        seen.push_back("exited");
        return S_OK;
    });
    FailureHandler failure([&](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind = -1;
        EXPECT_EQ(args->get_ProcessFailedKind(&kind), S_OK);
        seen.push_back("failed " + std::to_string(kind));
        return S_OK;
    });
    EventRegistrationToken token{};
    ASSERT_EQ(environment5->add_BrowserProcessExited(&exited, &token), S_OK);
    ASSERT_EQ(webView->add_ProcessFailed(&failure, &token), S_OK);
    ASSERT_EQ(webView->Navigate(L"https://app.test/"), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return seen.size() >= 2; }, waitMs));
    (void)pumpUntil([] { return false; }, 200);
    EXPECT_EQ(seen, (std::vector<std::string>{"exited", "failed 0"}));
    EXPECT_EQ(
        logLinesStartingWith(log(), "Event."),
        (std::vector<std::string>{"Event.BrowserProcessExited 1 4004", "Event.ProcessFailed 1 0"}));
}

TEST_F(StandInTest, EntryResultNeverCallsTheHandler) {
    // The entry returns the scripted result and never completes. This holds even for S_OK, and
    // afterwards the handler is not kept.
    files_.script.entryResult(S_OK);
    EnvironmentHandler handler([](auto, auto) { return S_OK; });
    EXPECT_EQ(entry_(nullptr, L"x", nullptr, &handler), S_OK);
    (void)pumpUntil([] { return false; }, 300);
    EXPECT_EQ(handler.calls(), 0);
    EXPECT_EQ(handler.refs(), 1);
}

// The runtime applies a script added on document creation only once its completion has come, and
// delivers that completion later, never inside the call.
TEST_F(StandInTest, AScriptAppliesOnlyToDocumentsAfterItsCompletion) {
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    ASSERT_TRUE(startWebView(environment, controller, webView));
    std::wstring id;
    AddScriptHandler added([&](HRESULT result, LPCWSTR scriptId) {
        EXPECT_EQ(result, S_OK);
        id = scriptId != nullptr ? scriptId : L"<null>";
        return S_OK;
    });
    // The script's completion only comes later from dispatch. A Navigate before it finds the
    // script not ready, and Rule.ScriptNotReady names its id, 1.
    ASSERT_EQ(webView->AddScriptToExecuteOnDocumentCreated(L"early()", &added), S_OK);
    EXPECT_EQ(added.calls(), 0) << "completed inside the call";
    ASSERT_EQ(webView->Navigate(L"https://app.test/first"), S_OK);
    EXPECT_EQ(rules(), std::vector<std::string>{"Rule.ScriptNotReady 1"});
    ASSERT_TRUE(pumpUntil([&] { return added.calls() == 1; }, waitMs));
    EXPECT_EQ(id, L"1");
    // Once the completion has come, neither a Navigate nor a Reload adds a rule, so the rule list
    // keeps its single line.
    ASSERT_EQ(webView->Navigate(L"https://app.test/second"), S_OK);
    ASSERT_EQ(webView->Reload(), S_OK);
    EXPECT_EQ(rules(), std::vector<std::string>{"Rule.ScriptNotReady 1"}) << "once it is ready";
}

// Every object answers only on the UI thread that made it, as an object bound to one apartment.
TEST_F(StandInTest, CallsFromAnotherThreadFailAndAreReported) {
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    ASSERT_TRUE(startWebView(environment, controller, webView));
    ComPtr<ICoreWebView2Settings> settings;
    ASSERT_EQ(webView->get_Settings(settings.put()), S_OK);
    const struct {
        const char* name;
        std::function<HRESULT()> call;
        std::string line;
    } cases[] = {
        {"webview", [&] { return webView->Navigate(L"https://app.test/"); },
         "Rule.WrongThread WebView.Navigate"},
        {"controller",
         [&] {
             return controller->put_Bounds(RECT{0, 0, 5, 5});
         },
         "Rule.WrongThread Controller.put_Bounds"},
        {"settings", [&] { return settings->put_AreDevToolsEnabled(FALSE); },
         "Rule.WrongThread Settings.put_AreDevToolsEnabled"},
        {"environment", [&] { return environment->CreateCoreWebView2Controller(window_, nullptr); },
         "Rule.WrongThread Environment.CreateCoreWebView2Controller"},
    };
    // Each call is made from a new thread and must come back RPC_E_WRONG_THREAD, with exactly one
    // new Rule line naming the object and the method.
    for (const auto& c : cases) {
        const std::size_t before = rules().size();
        HRESULT result = S_OK;
        // result is written on the other thread and read only after join.
        std::thread other([&] { result = c.call(); });
        other.join();
        EXPECT_EQ(result, RPC_E_WRONG_THREAD) << c.name;
        const std::vector<std::string> after = rules();
        EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(before),
                                           after.end()),
                  std::vector<std::string>{c.line})
            << c.name;
    }
    // No WebView.Navigate line: the refused call never reached the webview. The Navigate on the
    // owning thread below runs after this check.
    EXPECT_EQ(logLinesStartingWith(log(), "WebView.Navigate"), std::vector<std::string>{})
        << "a refused call reached the object";
    EXPECT_EQ(webView->Navigate(L"https://app.test/"), S_OK) << "on its own thread";
}

// The runtime's callbacks must return before the next: a handler that runs a message loop of its
// own, a wait or modal UI, is reported once for that call.
TEST_F(StandInTest, AMessageLoopInsideAHandlerIsReported) {
    // Three cases, one per scripted message, in delivery order. A nested loop is reported once for
    // the call it runs in; returning at once is not reported.
    const struct {
        const char* name;
        std::function<void()> body;
        bool reported;
    } cases[] = {
        {"returns at once", [] {}, false},
        {"waits pumping messages",
         [] {
             PostThreadMessageW(GetCurrentThreadId(), WM_NULL, 0, 0); // one for the loop to take
             (void)pumpUntil([] { return false; }, 100);
         },
         true},
        {"shows a message box",
         [] {
             std::thread closer([] { // presses OK once the box is there
                 for (int tries = 0; tries < 200; ++tries, Sleep(50)) {
                     // #32770 is the dialog class MessageBoxW uses, found by its title. The closer
                     // gives up after 200 tries, 50 ms apart, about ten seconds.
                     HWND box = FindWindowW(L"#32770", L"nested loop");
                     if (box != nullptr && IsWindowVisible(box)) {
                         PostMessageW(box, WM_COMMAND, IDOK, 0);
                         return;
                     }
                 }
             });
             (void)MessageBoxW(nullptr, L"inside a handler", L"nested loop", MB_OK);
             closer.join();
         },
         true},
    };
    // One message per case, so delivery number i runs cases[i].
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        files_.script.messageString(L"message");
    }
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    ASSERT_TRUE(startWebView(environment, controller, webView));
    std::size_t delivered = 0;
    std::vector<std::size_t> reported;
    MessageHandler message([&](auto, auto) {
        const std::size_t before = rules().size();
        cases[delivered].body();
        if (rules().size() > before) {
            reported.push_back(delivered);
        }
        ++delivered;
        return S_OK;
    });
    EventRegistrationToken token{};
    ASSERT_EQ(webView->add_WebMessageReceived(&message, &token), S_OK);
    ASSERT_EQ(webView->Navigate(L"https://app.test/"), S_OK);
    ASSERT_TRUE(
        pumpUntil([&] { return !logLinesStartingWith(log(), "StandIn.Idle").empty(); }, waitMs));
    // Cases 1 and 2 are reported and case 0 is not, each with one Rule.NestedMessageLoop line.
    EXPECT_EQ(reported, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(rules(), (std::vector<std::string>{"Rule.NestedMessageLoop WebMessageReceived",
                                                 "Rule.NestedMessageLoop WebMessageReceived"}));
    ASSERT_EQ(controller->Close(), S_OK); // releases the handler before it goes
}

// Close releases every handler added to the controller and its webview: events still on their way
// reach none of them, and the closed objects refuse every call.
TEST_F(StandInTest, ClosingReleasesTheHandlersAndTheObjectsRefuseCalls) {
    // A message and a process failure of kind 2 are scripted; both are still queued when the
    // controller is closed.
    files_.script.messageString(L"after close").processFailed(2);
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    ASSERT_TRUE(startWebView(environment, controller, webView));
    MessageHandler message([](auto, auto) { return S_OK; });
    FailureHandler failure([](auto, auto) { return S_OK; });
    AcceleratorHandler accelerator([](auto, auto) { return S_OK; });
    EventRegistrationToken token{};
    ASSERT_EQ(webView->add_WebMessageReceived(&message, &token), S_OK);
    ASSERT_EQ(webView->add_ProcessFailed(&failure, &token), S_OK);
    ASSERT_EQ(controller->add_AcceleratorKeyPressed(&accelerator, &token), S_OK);
    EXPECT_EQ(message.refs(), 2);
    ASSERT_EQ(webView->Navigate(L"https://app.test/"), S_OK); // the events are on their way
    // Close drops each handler's count back to the test's own, even those registered on the
    // webview. The events that then come reach none of them.
    ASSERT_EQ(controller->Close(), S_OK);
    EXPECT_EQ(message.refs(), 1);
    EXPECT_EQ(failure.refs(), 1);
    EXPECT_EQ(accelerator.refs(), 1);
    ASSERT_TRUE(
        pumpUntil([&] { return !logLinesStartingWith(log(), "StandIn.Idle").empty(); }, waitMs));
    EXPECT_EQ(message.calls(), 0);
    EXPECT_EQ(failure.calls(), 0);
    const HRESULT invalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // The closed webview and controller refuse calls with ERROR_INVALID_STATE, while removing a
    // registration still succeeds.
    EXPECT_EQ(webView->Navigate(L"https://app.test/"), invalidState);
    EXPECT_EQ(webView->PostWebMessageAsString(L"x"), invalidState);
    EXPECT_EQ(controller->put_Bounds(RECT{0, 0, 1, 1}), invalidState);
    EXPECT_EQ(webView->remove_WebMessageReceived(token), S_OK);
}

// A web message is posted later, to the document current at the call: a navigation before then
// means it is not sent.
TEST_F(StandInTest, AWebMessageIsNotSentToTheNextDocument) {
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    ASSERT_TRUE(startWebView(environment, controller, webView));
    // The first message targets the document current now. The Navigate that follows replaces it
    // before delivery, so only that message is logged as not sent.
    ASSERT_EQ(webView->PostWebMessageAsString(L"to the first page"), S_OK);
    ASSERT_EQ(webView->Navigate(L"https://app.test/next"), S_OK);
    ASSERT_EQ(webView->PostWebMessageAsString(L"to the next page"), S_OK);
    ASSERT_TRUE(
        pumpUntil([&] { return !logLinesStartingWith(log(), "StandIn.Idle").empty(); }, waitMs));
    (void)pumpUntil([] { return false; }, 100);
    EXPECT_EQ(logLinesStartingWith(log(), "StandIn.WebMessageNotSent"),
              std::vector<std::string>{"StandIn.WebMessageNotSent \"to the first page\""});
}

// What happens on the host's thread, in order: the stand-in's deliveries and the host's own
// messages, posted to a window of this test's.
class HostOrder {
  public:
    // A message-only window of this test's own. GWLP_USERDATA is set after creation, so the static
    // procedure can find the object; messages that arrive before that find null and go to
    // DefWindowProcW.
    HostOrder() {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &HostOrder::procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"QuarndelTestHostOrder";
        (void)RegisterClassExW(&windowClass); // a second registration fails harmlessly
        window_ = CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, windowClass.hInstance, nullptr);
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~HostOrder() { DestroyWindow(window_); }
    HostOrder(const HostOrder&) = delete;
    HostOrder& operator=(const HostOrder&) = delete;

    // The host posts itself a message; it is noted as `name` when it is dispatched.
    void postOwn(std::string name) {
        // The name's index in names_ travels as wParam, and the procedure looks the name up again
        // when the message is dispatched.
        names_.push_back(std::move(name));
        EXPECT_TRUE(PostMessageW(window_, WM_APP, names_.size() - 1, 0));
    }
    void note(std::string what) { seen.push_back(std::move(what)); }

    // Everything noted on this thread, in order: handler calls noted directly, and the host's own
    // messages noted when they are dispatched.
    std::vector<std::string> seen;

  private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<HostOrder*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_APP && self != nullptr) {
            // at() throws on an index that was never posted, rather than reading past the end.
            self->note(self->names_.at(wParam));
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    HWND window_ = nullptr;
    std::vector<std::string> names_;
};

// The number of messages this thread dispatches to the stand-in's own window until `done`.
int standInWakeUpsUntil(const std::function<bool()>& done) {
    int wakeUps = 0;
    const ULONGLONG end = GetTickCount() + waitMs;
    while (!done() && GetTickCount() < end) {
        MSG message;
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            Sleep(1);
            continue;
        }
        wchar_t name[64] = {};
        if (message.hwnd != nullptr && GetClassNameW(message.hwnd, name, 64) > 0 &&
            std::wstring(name) == L"QuarndelStandInDispatcher") {
            ++wakeUps;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return wakeUps;
}

// The runtime hands its work to the browser process without a message of the host's thread for
// each: one wake-up of the stand-in runs the tasks posted before it, in order, up to 100 of them,
// and what a task's handler posts waits for the next wake-up, after the host's own messages posted
// before it.
TEST_F(StandInTest, OneWakeUpRunsEveryTaskPostedBeforeItInOrder) {
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    ASSERT_TRUE(startWebView(environment, controller, webView));
    (void)pumpUntil([] { return false; }, 200); // whatever the start left queued
    HostOrder order;
    std::vector<std::unique_ptr<AddScriptHandler>> handlers;
    for (int i = 0; i < 100; ++i) {
        handlers.push_back(std::make_unique<AddScriptHandler>([&order, i](HRESULT, LPCWSTR) {
            order.note("completion " + std::to_string(i));
            return S_OK;
        }));
        ASSERT_EQ(webView->AddScriptToExecuteOnDocumentCreated(L"x()", handlers.back().get()),
                  S_OK);
    }
    // All 100 completions run on a single wake-up, in the order they were added.
    EXPECT_EQ(standInWakeUpsUntil([&] { return order.seen.size() == 100; }), 1);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order.seen.at(static_cast<std::size_t>(i)), "completion " + std::to_string(i));
    }

    order.seen.clear();
    AddScriptHandler later([&order](HRESULT, LPCWSTR) {
        order.note("posted by a handler");
        return S_OK;
    });
    // The handler adds another script while its own task runs. That completion has to wait for a
    // later wake-up.
    AddScriptHandler first([&](HRESULT, LPCWSTR) {
        order.note("first");
        EXPECT_EQ(webView->AddScriptToExecuteOnDocumentCreated(L"later()", &later), S_OK);
        return S_OK;
    });
    AddScriptHandler second([&order](HRESULT, LPCWSTR) {
        order.note("second");
        return S_OK;
    });
    ASSERT_EQ(webView->AddScriptToExecuteOnDocumentCreated(L"first()", &first), S_OK);
    ASSERT_EQ(webView->AddScriptToExecuteOnDocumentCreated(L"second()", &second), S_OK);
    order.postOwn("the host's own");
    // Two wake-ups: the first runs "first" and "second", then the host's own message posted after
    // them is dispatched, and the second runs the completion posted by a handler.
    EXPECT_EQ(standInWakeUpsUntil([&] { return order.seen.size() == 4; }), 2);
    EXPECT_EQ(order.seen, (std::vector<std::string>{"first", "second", "the host's own",
                                                    "posted by a handler"}));
}

TEST_F(StandInTest, AddScriptDelayHoldsTheScriptsCompletion) {
    // The completion is held back for 700 ms. After 200 ms it must not have come, and within
    // waitMs it must.
    files_.script.line("add-script-delay-ms 700");
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    ASSERT_TRUE(startWebView(environment, controller, webView));
    AddScriptHandler added([](HRESULT, LPCWSTR) { return S_OK; });
    ASSERT_EQ(webView->AddScriptToExecuteOnDocumentCreated(L"bridge()", &added), S_OK);
    (void)pumpUntil([] { return false; }, 200);
    EXPECT_EQ(added.calls(), 0) << "completed before its delay";
    EXPECT_TRUE(pumpUntil([&] { return added.calls() == 1; }, waitMs));
}

// By default the host's own messages, posted while it handles an event, run before the next
// event; back to back, the events the browser process sent together come first.
TEST_F(StandInTest, EventsBackToBackComeBeforeWhatTheHostPostedMeanwhile) {
    const struct {
        const char* name;
        bool backToBack;
        std::vector<std::string> order;
    } cases[] = {
        {"one at a time", false, {"message a", "posted after a", "message b", "posted after b"}},
        {"back to back", true, {"message a", "message b", "posted after a", "posted after b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A stand-in of its own for each case: the script's events play once per load.
        FreeLibrary(module_);
        entry_ = loadStandInEntry(module_);
        ASSERT_NE(entry_, nullptr);
        TempDir dir;
        StandInFiles files(dir);
        if (c.backToBack) {
            files.script.line("events-back-to-back");
        }
        files.script.messageString(L"a").messageString(L"b");
        // The variables are set after the load and before the start, which is when this case's
        // script and log take effect.
        SetEnvironmentVariableW(L"QP_STAND_IN_SCRIPT", files.script.path().c_str());
        SetEnvironmentVariableW(L"QP_STAND_IN_LOG", files.log.c_str());
        ComPtr<ICoreWebView2Environment> environment;
        ComPtr<ICoreWebView2Controller> controller;
        ComPtr<ICoreWebView2> webView;
        ASSERT_TRUE(startWebView(environment, controller, webView));
        HostOrder order;
        MessageHandler message([&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            CoTaskString text;
            EXPECT_EQ(args->TryGetWebMessageAsString(text.put()), S_OK);
            const std::string name = narrow(text.get());
            order.note("message " + name);
            // Each handler posts a host message of its own, which shows where the next message
            // falls relative to it.
            order.postOwn("posted after " + name);
            return S_OK;
        });
        EventRegistrationToken token{};
        ASSERT_EQ(webView->add_WebMessageReceived(&message, &token), S_OK);
        ASSERT_EQ(webView->Navigate(L"https://app.test/"), S_OK);
        ASSERT_TRUE(pumpUntil([&] { return order.seen.size() == 4; }, waitMs));
        EXPECT_EQ(order.seen, c.order);
        (void)controller->Close();
    }
}

// A page that posts in a loop: message-string-flood has every message due at once, each its own
// delivery. At most 100 tasks run for each wake-up, in order, so the host's own message posted
// meanwhile (a close, say) comes between two slices instead of after the whole backlog; the
// script's next event comes after the last. Forms it can't read are script errors.
TEST_F(StandInTest, AFloodIsDeliveredInSlicesWithTheHostsMessagesBetween) {
    files_.script.line("message-string-flood 250 \"loop\"")
        .messageString(L"after")
        .line("message-string-flood many \"loop\"")
        .line("message-string-flood 3 unquoted");
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    ASSERT_TRUE(startWebView(environment, controller, webView));
    HostOrder order;
    MessageHandler message([&](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        CoTaskString text;
        EXPECT_EQ(args->TryGetWebMessageAsString(text.put()), S_OK);
        order.note(narrow(text.get()));
        // Only the first message posts; that message then lands after the first slice of 100.
        if (order.seen.size() == 1) {
            order.postOwn("the host's own");
        }
        return S_OK;
    });
    EventRegistrationToken token{};
    ASSERT_EQ(webView->add_WebMessageReceived(&message, &token), S_OK);
    ASSERT_EQ(webView->Navigate(L"https://app.test/"), S_OK);
    // 252 notes: 251 messages plus the host's own one. Worked out: 100 loop, the host's message,
    // 150 loop, then "after".
    ASSERT_TRUE(pumpUntil([&] { return order.seen.size() == 252; }, waitMs));
    std::vector<std::string> expected(100, "loop");
    expected.push_back("the host's own");
    expected.insert(expected.end(), 150, "loop");
    expected.push_back("after");
    EXPECT_EQ(joinedLines(order.seen), joinedLines(expected));
    const std::vector<std::string> received =
        logLinesStartingWith(log(), "Event.WebMessageReceived ");
    ASSERT_EQ(received.size(), 251u);
    EXPECT_EQ(received.back(), "Event.WebMessageReceived 251");
    EXPECT_EQ(logLinesStartingWith(log(), "StandIn.ScriptError"),
              (std::vector<std::string>{
                  "StandIn.ScriptError 3 \"message-string-flood many \\\"loop\\\"\"",
                  "StandIn.ScriptError 4 \"message-string-flood 3 unquoted\""}));
    (void)controller->Close();
}

// This program's import slot of GetTickCount64, read anew at each call: the compiler may keep what
// a slot held in a register across calls otherwise, where a host reads it in a function of its own.
extern "C" ULONGLONG(WINAPI* volatile __imp_GetTickCount64)();

// Calls through the slot rather than GetTickCount64 by name, so each reading is whatever the slot
// holds at that moment.
ULONGLONG hostTickCount() {
    return __imp_GetTickCount64();
}

// The host's own calls that Wine can't show, and its clock, through its imports: this test's
// program is the host here.
TEST_F(StandInTest, TheHostsRestartRegistrationIsLoggedAndItsClockJumps) {
    // Registrations the host makes for its own restart are logged, and the host's clock is
    // scripted to jump by 60000 ms.
    files_.script.line("watch-restart-registration").line("host-clock-jump 60000");
    const ULONGLONG before = hostTickCount();
    const auto realBefore = std::chrono::steady_clock::now();
    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    ASSERT_TRUE(startWebView(environment, controller, webView));
    EXPECT_EQ(RegisterApplicationRestart(L"--again", RESTART_NO_CRASH), S_OK);
    EXPECT_EQ(RegisterApplicationRestart(nullptr, RESTART_NO_HANG), S_OK);
    // Each call logs its command line, or null, and its flags as a number: RESTART_NO_CRASH as 1
    // and RESTART_NO_HANG as 2.
    EXPECT_EQ(logLinesStartingWith(log(), "Host."),
              (std::vector<std::string>{"Host.RegisterApplicationRestart \"--again\" 1",
                                        "Host.RegisterApplicationRestart null 2"}));
    (void)UnregisterApplicationRestart();
    // Before the first navigation, the jump must not have happened yet.
    EXPECT_LT(hostTickCount() - before, 60000u) << "jumped before its event";
    ASSERT_EQ(webView->Navigate(L"https://app.test/"), S_OK);
    ASSERT_TRUE(
        pumpUntil([&] { return !logLinesStartingWith(log(), "StandIn.Idle").empty(); }, waitMs));
    const auto realElapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - realBefore);
    const ULONGLONG elapsed = hostTickCount() - before;
    // Worked bound: at least the 60000 ms jump, and at most the jump plus the real time elapsed
    // plus 100 ms of slack.
    EXPECT_GE(elapsed, 60000u);
    EXPECT_LE(elapsed, 60000u + static_cast<ULONGLONG>(realElapsed.count()) + 100u);
    EXPECT_TRUE(logLinesStartingWith(log(), "StandIn.NotImported").empty());
}

} // namespace
} // namespace qp::test
