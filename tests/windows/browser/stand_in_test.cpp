// The browser engine's COM objects driven in this process, with a real Chromium behind them: what
// the program never looks at but WebView2 documents (ExecuteScript's result JSON, a message that
// is not a string, NavigationCompleted's status and id, a user data folder held by a browser that
// has not exited yet), and malformed calls, refused as the scripted stand-in refuses them, also on
// the objects of a browser that was killed.
#include "webview2/webview2_abi.hpp"
#include "tests/windows/browser/engine_control.hpp"
#include "tests/windows/support/webview_handlers.hpp"
#include "tests/windows/support/program_copy.hpp"
#include "tests/windows/support/stand_in_log.hpp"
#include "tests/windows/support/stand_in_script.hpp"
#include "win/com_ptr.hpp"

#include <gtest/gtest.h>

#include <objbase.h>

#include <cstdint>
#include <memory>

namespace qp::test {

namespace {

// One limit in milliseconds for every wait on the browser: environment, controller, navigation,
// script and failure.
constexpr DWORD waitMs = 60000;
// What the objects of a browser that was killed answer to calls, as the last tests check.
const HRESULT deadResult = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// Takes ownership of a CoTaskMem string the COM interface handed out: it copies the text, treating
// null as empty, then frees the original.
std::wstring taken(LPWSTR text) {
    std::wstring copy = text == nullptr ? L"" : text;
    CoTaskMemFree(text);
    return copy;
}

// Each test gets a fresh environment, controller and web view on a temporary user data folder,
// with a real browser started through the engine host. SetUp leaves the page navigated to the home
// host's second.html.
class StandIn : public ::testing::Test {
  protected:
    void SetUp() override {
        // With no engine state, SetUp returns at once, having recorded the skip or the failure,
        // and state_, control_ and the COM pointers stay empty.
        std::optional<EngineState> state = fixtureEngine();
        if (!state) {
            return;
        }
        state_ = *state;
        control_ = std::make_unique<EngineControl>(state_.enginePort);
        entry_ = loadStandInEntry(module_);
        ASSERT_NE(entry_, nullptr);
        // These are set before the entry point is called, so the environment it makes sees the log
        // path and the engine host's port.
        SetEnvironmentVariableW(L"QP_STAND_IN_LOG", files_.log.c_str());
        SetEnvironmentVariableW(L"QP_ENGINE", L"browser");
        SetEnvironmentVariableW(L"QP_ENGINE_PORT", std::to_wstring(state_.enginePort).c_str());
        // A visible top-level window, to be the controller's parent.
        window_ = CreateWindowExW(0, L"STATIC", L"stand-in host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  10, 20, 700, 500, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);

        environment_ = newEnvironment();
        ASSERT_TRUE(environment_);
        ControllerHandler controllerDone([&](HRESULT result, ICoreWebView2Controller* made) {
            EXPECT_EQ(result, S_OK);
            controller_ = ComPtr<ICoreWebView2Controller>(made);
            return S_OK;
        });
        ASSERT_EQ(environment_->CreateCoreWebView2Controller(window_, &controllerDone), S_OK);
        // pumpUntil runs the message loop until the completion handler has run once or waitMs has
        // passed.
        ASSERT_TRUE(pumpUntil([&] { return controllerDone.calls() == 1; }, waitMs));
        ASSERT_TRUE(controller_);
        ASSERT_EQ(controller_->get_CoreWebView2(webView_.put()), S_OK);
        ASSERT_EQ(controller_->put_Bounds(RECT{0, 0, 640, 400}), S_OK);
        EventRegistrationToken token{};
        // One token is reused for all three registrations, since none is ever removed.
        ASSERT_EQ(webView_->add_NavigationCompleted(&navigated_, &token), S_OK);
        ASSERT_EQ(webView_->add_WebMessageReceived(&messages_, &token), S_OK);
        ASSERT_EQ(webView_->add_ProcessFailed(&failed_, &token), S_OK);
        // navigate waits for any completion; the ASSERT on success then checks that this first
        // page really loaded.
        navigate(L"https://" + widen(state_.homeHost) + L"/second.html");
        ASSERT_TRUE(lastNavigation_.success) << lastNavigation_.status;
    }

    void TearDown() override {
        // The COM objects are released before the window is destroyed and the module freed, since
        // their code lives in that module.
        controller_ = {};
        webView_ = {};
        environment_ = {};
        if (window_ != nullptr) {
            (void)DestroyWindow(window_); // the test is over either way
        }
        SetEnvironmentVariableW(L"QP_STAND_IN_LOG", nullptr);
        SetEnvironmentVariableW(L"QP_ENGINE", nullptr);
        SetEnvironmentVariableW(L"QP_ENGINE_PORT", nullptr);
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }

    // An environment on the test's user data folder, once its completion came; none when it
    // failed (the failure is recorded).
    ComPtr<ICoreWebView2Environment> newEnvironment() {
        ComPtr<ICoreWebView2Environment> environment;
        EnvironmentHandler environmentDone([&](HRESULT result, ICoreWebView2Environment* made) {
            EXPECT_EQ(result, S_OK);
            environment = ComPtr<ICoreWebView2Environment>(made);
            return S_OK;
        });
        // A null browser folder and no options; the user data folder is the test's own temporary
        // profile folder.
        EXPECT_EQ(entry_(nullptr, (dir_ / L"profile").c_str(), nullptr, &environmentDone), S_OK);
        EXPECT_TRUE(pumpUntil([&] { return environmentDone.calls() == 1; }, waitMs));
        return environment;
    }

    void navigate(const std::wstring& url) {
        // Counting first means a completion from an earlier navigation cannot end the wait early.
        int before = navigated_.calls();
        ASSERT_EQ(webView_->Navigate(url.c_str()), S_OK);
        ASSERT_TRUE(pumpUntil([&] { return navigated_.calls() > before; }, waitMs));
    }

    // The JSON an ExecuteScript completed with.
    std::wstring execute(const std::wstring& script) {
        std::wstring json = L"<none>";
        ScriptHandler done([&](HRESULT result, LPCWSTR resultJson) {
            EXPECT_EQ(result, S_OK);
            json = resultJson == nullptr ? L"<null>" : resultJson;
            return S_OK;
        });
        EXPECT_EQ(webView_->ExecuteScript(script.c_str(), &done), S_OK);
        EXPECT_TRUE(pumpUntil([&] { return done.calls() == 1; }, waitMs));
        return json;
    }

    [[nodiscard]] unsigned long browserPid() const {
        auto started = logLinesStartingWith(readStandInLog(files_.log), "Engine.BrowserStarted ");
        // The pid follows the 22-character prefix "Engine.BrowserStarted " of the first such log
        // line; with no such line it is 0.
        return started.empty() ? 0 : std::stoul(started[0].substr(22));
    }

    struct Navigation {
        bool success = false;
        // -1 until a completion is read, so an event that failed to read its status does not look
        // like a success status of 0.
        std::int32_t status = -1;
        std::uint64_t id = 0;
    };
    struct Message {
        HRESULT asString;
        std::wstring text;
        std::wstring json;
    };

    // Declared first, so it is constructed before, and destroyed after, every COM object held
    // below. dir_ also comes before files_, which is built from it.
    SingleThreadedApartment apartment_;
    TempDir dir_;
    StandInFiles files_{dir_};
    EngineState state_;
    std::unique_ptr<EngineControl> control_;
    HMODULE module_ = nullptr;
    CreateCoreWebView2EnvironmentWithOptionsFn entry_ = nullptr;
    HWND window_ = nullptr;
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> webView_;
    Navigation lastNavigation_;
    std::vector<Message> received_;
    std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND> failures_;
    HRESULT onNavigated(ICoreWebView2NavigationCompletedEventArgs* args) {
        BOOL success = FALSE;
        HRESULT read = args->get_IsSuccess(&success);
        // Each read runs only if the one before it succeeded, so read holds the first failure.
        read = SUCCEEDED(read) ? args->get_WebErrorStatus(&lastNavigation_.status) : read;
        read = SUCCEEDED(read) ? args->get_NavigationId(&lastNavigation_.id) : read;
        EXPECT_EQ(read, S_OK);
        // The args object must refuse a null out pointer with E_POINTER.
        EXPECT_EQ(args->get_IsSuccess(nullptr), E_POINTER);
        lastNavigation_.success = success != FALSE;
        return S_OK;
    }
    HRESULT onMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR text = nullptr;
        LPWSTR json = nullptr;
        // The string form fails for a message that is not a string; its result is kept for the
        // tests, while the JSON form must always work.
        HRESULT asString = args->TryGetWebMessageAsString(&text);
        HRESULT asJson = args->get_WebMessageAsJson(&json);
        EXPECT_EQ(asJson, S_OK);
        received_.push_back({asString, taken(text), taken(json)});
        return S_OK;
    }
    HRESULT onFailure(ICoreWebView2ProcessFailedEventArgs* args) {
        // Starts at -1, so a kind that could not be read shows in failures_ as a value no real
        // kind has.
        COREWEBVIEW2_PROCESS_FAILED_KIND kind = -1;
        HRESULT read = args->get_ProcessFailedKind(&kind);
        EXPECT_EQ(read, S_OK);
        failures_.push_back(kind);
        return S_OK;
    }

    // The handlers come last among the members, so they are destroyed first, before the state
    // their callbacks write.
    NavigationHandler navigated_{
        [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* a) {
            return onNavigated(a);
        }};
    MessageHandler messages_{[this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a) {
        return onMessage(a);
    }};
    FailureHandler failed_{[this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* a) {
        return onFailure(a);
    }};
};

// Both undefined and a thrown error complete with "null"; a string result arrives as a JSON string
// literal with its quote escaped.
TEST_F(StandIn, ExecuteScriptCompletesWithTheResultAsJson) {
    const struct {
        const wchar_t* script;
        const wchar_t* json;
    } cases[] = {
        {L"1 + 2", L"3"},
        {L"({a: [1, 'x'], b: null})", LR"({"a":[1,"x"],"b":null})"},
        {L"'\u00e9\"'", L"\"\u00e9\\\"\""},
        {L"undefined", L"null"},
        {L"throw new Error('no')", L"null"},
        {L"location.pathname", L"\"/second.html\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(execute(c.script), c.json) << narrow(c.script);
    }
}

TEST_F(StandIn, AMessageThatIsNotAStringComesAsJsonOnly) {
    (void)execute(L"window.chrome.webview.postMessage({n: 1}); "
                  L"window.chrome.webview.postMessage('text'); null");
    // The messages arrive through the event handler, which may run after the script completed, so
    // the loop is pumped until both are in.
    ASSERT_TRUE(pumpUntil([&] { return received_.size() == 2; }, waitMs));
    EXPECT_EQ(received_[0].asString, E_INVALIDARG);
    EXPECT_EQ(received_[0].json, LR"({"n":1})");
    EXPECT_EQ(received_[1].asString, S_OK);
    EXPECT_EQ(received_[1].text, L"text");
    EXPECT_EQ(received_[1].json, L"\"text\"");
}

TEST_F(StandIn, NavigationCompletedTellsOfAFailedLoad) {
    // The navigation in SetUp must already carry a non-zero id, and a second navigation must get a
    // different one.
    EXPECT_NE(lastNavigation_.id, 0u);
    std::uint64_t first = lastNavigation_.id;
    navigate(L"https://nowhere.invalid/");
    EXPECT_FALSE(lastNavigation_.success);
    EXPECT_NE(lastNavigation_.status, 0) << "a COREWEBVIEW2_WEB_ERROR_STATUS";
    EXPECT_NE(lastNavigation_.id, first);
    LPWSTR source = nullptr;
    ASSERT_EQ(webView_->get_Source(&source), S_OK);
    // After a failed load, Source still reports the URL that was asked for.
    EXPECT_EQ(taken(source), L"https://nowhere.invalid/");
}

TEST_F(StandIn, MalformedCallsAreRefusedAndADeadBrowsersObjectsRefuseEverything) {
    EventRegistrationToken token{};
    EXPECT_EQ(webView_->Navigate(nullptr), E_INVALIDARG);
    EXPECT_EQ(webView_->ExecuteScript(nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(webView_->PostWebMessageAsString(nullptr), E_INVALIDARG);
    EXPECT_EQ(webView_->add_WebMessageReceived(nullptr, &token), E_POINTER);
    EXPECT_EQ(webView_->add_WebMessageReceived(&messages_, nullptr), E_POINTER);
    EXPECT_EQ(webView_->get_Source(nullptr), E_POINTER);
    EXPECT_EQ(controller_->get_Bounds(nullptr), E_POINTER);

    // Killing the browser process must raise exactly one ProcessFailed event, of the
    // browser-exited kind.
    ASSERT_TRUE(control_->kill(browserPid(), "browser"));
    ASSERT_TRUE(pumpUntil([&] { return !failures_.empty(); }, waitMs));
    EXPECT_EQ(failures_, std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND>{
                             COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED});
    EXPECT_EQ(webView_->Navigate(L"https://example.invalid/"), deadResult);
    EXPECT_EQ(webView_->ExecuteScript(L"1", nullptr), deadResult);
    EXPECT_EQ(controller_->put_Bounds(RECT{0, 0, 10, 10}), deadResult);
    ControllerHandler never([](HRESULT, ICoreWebView2Controller*) { return S_OK; });
    EXPECT_EQ(environment_->CreateCoreWebView2Controller(window_, &never), deadResult);
    // Close is the one call that still succeeds once the browser is dead.
    EXPECT_EQ(controller_->Close(), S_OK) << "closing works on a dead controller";
    EXPECT_EQ(FindWindowExW(window_, nullptr, L"QuarndelStandInBrowser", nullptr), nullptr);
}

// A browser that has not exited yet holds its user data folder: a new environment on the folder is
// made, but its controller fails with ERROR_BUSY until that browser is gone; then one starts. The
// engine host keeps the released environment's browser running for 4 s.
TEST_F(StandIn, ANewControllerFindsTheFolderInUseUntilTheFoldersBrowserIsGone) {
    const unsigned long pid = browserPid();
    // The host is asked to keep this browser running for 4000 ms after its connection closes, so
    // its folder stays held past the release below.
    ASSERT_TRUE(control_->outlive(pid, 4000));
    EXPECT_EQ(controller_->Close(), S_OK);
    controller_ = {};
    webView_ = {};
    environment_ = {}; // the last reference: the connection closes
    // Time for the host to see that close before the next start comes.
    (void)pumpUntil([] { return false; }, 500); // a wait, nothing to wait for
    // Makes a fresh environment on the same folder and asks it for a controller. It returns the
    // controller's completion result, E_PENDING when no completion came, or E_FAIL when no
    // environment was made; a controller that was made is closed at once.
    const auto start = [&] {
        HRESULT controllerResult = E_PENDING;
        ComPtr<ICoreWebView2Environment> environment = newEnvironment();
        if (!environment) {
            return E_FAIL;
        }
        ControllerHandler controllerDone([&](HRESULT result, ICoreWebView2Controller* made) {
            controllerResult = result;
            if (made != nullptr) {
                EXPECT_EQ(made->Close(), S_OK);
            }
            return S_OK;
        });
        EXPECT_EQ(environment->CreateCoreWebView2Controller(window_, &controllerDone), S_OK);
        EXPECT_TRUE(pumpUntil([&] { return controllerDone.calls() == 1; }, waitMs));
        return controllerResult;
    };
    const HRESULT inUse = HRESULT_FROM_WIN32(ERROR_BUSY);
    // The first try comes within the 4 s, while the earlier browser still holds the folder.
    ASSERT_EQ(start(), inUse);
    EXPECT_FALSE(processGroup(pid).empty()) << "the folder's browser still runs";
    HRESULT result = inUse;
    // Up to 100 tries, each after a 200 ms wait, so about 20 s of waiting in all, well past the 4
    // s.
    for (int tries = 0; result == inUse && tries < 100; ++tries) {
        (void)pumpUntil([] { return false; }, 200); // a wait between tries, as a caller's
        result = start();
    }
    EXPECT_EQ(result, S_OK);
    // Once a start succeeded, the earlier browser's process group must be empty.
    EXPECT_TRUE(processGroup(pid).empty());
    auto log = readStandInLog(files_.log);
    const auto held = logLinesStartingWith(log, "Engine.FolderInUse ");
    EXPECT_GE(held.size(), 1u);
    EXPECT_EQ(logLinesStartingWith(log, "StandIn.FolderInUse").size(), held.size());
    // Two starts: the browser from SetUp and the one that finally got the folder.
    EXPECT_EQ(logLinesStartingWith(log, "Engine.BrowserStarted ").size(), 2u);
}

} // namespace
} // namespace qp::test
