// The browser engine: the stand-in's objects drive a real Chromium through the native engine host
// (tests/browser_engine/PROTOCOL.md), one connection, and so one browser, for each environment.
// Commands go out as lines; replies and events come back through the link's reader and are
// handled on the UI thread in the order they came. When the browser ends (or the connection
// drops) the browser's objects die and ProcessFailed reports BROWSER_PROCESS_EXITED; a new
// environment then connects again.
#include "tests/stand_in/browser_window.hpp"
#include "tests/stand_in/dispatcher.hpp"
#include "tests/stand_in/engine_link.hpp"
#include "tests/stand_in/permission_prompt.hpp"
#include "tests/stand_in/runtime_objects.hpp"
#include "tests/stand_in/wire.hpp"

#include <functional>
#include <map>
#include <optional>

namespace stand_in {

namespace {

std::u16string units(const std::wstring& text) {
    return std::u16string(text.begin(), text.end());
}

std::wstring wide(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

std::optional<unsigned short> enginePort() {
    wchar_t value[16];
    DWORD length = GetEnvironmentVariableW(L"QP_ENGINE_PORT", value, 16);
    if (length == 0 || length >= 16) {
        return std::nullopt;
    }
    wchar_t* end = nullptr;
    unsigned long port = std::wcstoul(value, &end, 10);
    if (*end != L'\0' || port == 0 || port > 65535) {
        return std::nullopt;
    }
    return static_cast<unsigned short>(port);
}

// QP_ENGINE_EXIT_REPORTED_FIRST=1: after a browser failure, BrowserProcessExited comes before the
// webview's ProcessFailed.
bool exitReportedFirst() {
    wchar_t value[4];
    DWORD length = GetEnvironmentVariableW(L"QP_ENGINE_EXIT_REPORTED_FIRST", value, 4);
    return length == 1 && value[0] == L'1';
}

// A reply that completes a host's handler with one text field of the reply (or `fallback` when
// the field is empty); a failed command completes it with E_FAIL.
template <class Handler>
std::function<void(const wire::Object&)> completeWithText(qp::ComPtr<Handler> handler,
                                                          const char* name, const char* field,
                                                          const wchar_t* fallback) {
    return [handler = std::move(handler), name, field, fallback](const wire::Object& reply) {
        if (!handler) {
            return;
        }
        if (!reply.boolean("ok")) {
            callHandler(name, handler, E_FAIL, nullptr);
            return;
        }
        std::wstring text = wide(reply.text(field));
        callHandler(name, handler, S_OK, text.empty() ? fallback : text.c_str());
    };
}

// The size the page starts at, before the host sets the controller's bounds.
constexpr int startWidth = 800;
constexpr int startHeight = 600;

class BrowserEngine final : public Engine {
  public:
    ~BrowserEngine() override {
        window_.reset();
        if (link_) {
            link_->close();
        }
    }

    HRESULT start(qp::ComPtr<EnvironmentHandler> handler, const std::wstring& userDataFolder,
                  const SortedSwitches& switches) override {
        std::optional<unsigned short> port = enginePort();
        if (!port) {
            logLine("Engine.ConnectFailed no-port");
            return HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER);
        }
        if (!startDispatcher()) {
            return E_FAIL;
        }
        std::weak_ptr<Engine> weak = weak_from_this();
        EngineLink::Receiver receiver{[weak](const std::string& line) {
                                          if (auto engine = weak.lock()) {
                                              static_cast<BrowserEngine&>(*engine).received(line);
                                          }
                                      },
                                      [weak] {
                                          if (auto engine = weak.lock()) {
                                              static_cast<BrowserEngine&>(*engine).browserGone();
                                          }
                                      }};
        int error = 0;
        link_ = EngineLink::connect(*port, std::move(receiver), error);
        if (!link_) {
            logLine("Engine.ConnectFailed " + std::to_string(error));
            return HRESULT_FROM_WIN32(static_cast<DWORD>(error));
        }
        logLine("Engine.Connected " + std::to_string(*port));
        wire::Line command;
        command.ascii("cmd", "start")
            .text("userDataFolder16", units(userDataFolder))
            .number("width", startWidth)
            .number("height", startHeight);
        if (!switches.passed.empty()) {
            std::vector<std::u16string> passed;
            for (const std::wstring& argument : switches.passed) {
                passed.push_back(units(argument));
                inspectable_ = inspectable_ ||
                               _wcsnicmp(argument.c_str(), L"--remote-debugging-port=", 24) == 0;
            }
            command.texts("switches16", passed);
        }
        // The pending reply keeps the engine, and so the connection, until the environment
        // that holds it is made.
        request(command, [this, keep = shared_from_this(), handler](const wire::Object& reply) {
            if (!reply.boolean("ok") && reply.boolean("inUse")) {
                // Windows: the environment is made; its controller fails while a browser of the
                // user data folder has not exited yet.
                logLine("Engine.FolderInUse " + quotedText(wide(reply.text("error16"))));
                folderInUse_ = true;
                Ref<Environment> environment = make<Environment>(shared_from_this());
                callHandler("EnvironmentCompleted", handler, S_OK,
                            environment.as<ICoreWebView2Environment>());
                return;
            }
            if (!reply.boolean("ok")) {
                logLine("Engine.StartFailed " + quotedText(wide(reply.text("error16"))));
                callHandler("EnvironmentCompleted", handler,
                            HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
                return;
            }
            logLine("Engine.BrowserStarted " + std::to_string(reply.number("browserPid")));
            browserPid_ = static_cast<UINT32>(reply.number("browserPid"));
            Ref<Environment> environment = make<Environment>(shared_from_this());
            callHandler("EnvironmentCompleted", handler, S_OK,
                        environment.as<ICoreWebView2Environment>());
        });
        return S_OK;
    }

    HRESULT createController(HWND parent, qp::ComPtr<ControllerHandler> handler) override {
        if (!IsWindow(parent)) {
            return E_INVALIDARG;
        }
        if (controller_ != nullptr || gone_) {
            return HRESULT_FROM_WIN32(ERROR_INVALID_STATE); // one page for each browser
        }
        post([engine = shared_from_this(), parent, handler] {
            auto& self = static_cast<BrowserEngine&>(*engine);
            if (self.folderInUse_) {
                logLine("StandIn.FolderInUse");
                callHandler("ControllerCompleted", handler, HRESULT_FROM_WIN32(ERROR_BUSY),
                            nullptr);
                return;
            }
            if (self.gone_ || !IsWindow(parent)) {
                callHandler("ControllerCompleted", handler, HRESULT_FROM_WIN32(ERROR_INVALID_STATE),
                            nullptr);
                return;
            }
            Ref<Controller> controller = make<Controller>(engine, parent);
            self.controller_ = controller.get();
            self.openWindow(parent);
            callHandler("ControllerCompleted", handler, S_OK,
                        controller.as<ICoreWebView2Controller>());
        });
        return S_OK;
    }

    HRESULT settingsResult() override { return S_OK; }

    HRESULT setSetting(Setting setting, bool enabled) override {
        (setting == Setting::devTools ? devTools_ : contextMenus_) = enabled;
        return S_OK;
    }

    // The source changes once Chromium reports the load (at its completion, a little after the
    // commit that the runtime goes by).
    void navigate(WebView&, const std::wstring& uri) override {
        wire::Line command;
        command.ascii("cmd", "navigate").text("url16", units(uri));
        send(command);
    }

    void reload(WebView&) override {
        wire::Line command;
        command.ascii("cmd", "reload");
        send(command);
    }

    // Sent from the queue, so that a navigation asked for in the same breath reaches the browser
    // first and its document is made without the script, as the runtime's would be.
    void addScript(WebView& webView, const std::wstring& source,
                   qp::ComPtr<AddScriptHandler> handler) override {
        post([engine = shared_from_this(), view = Ref<WebView>(&webView), source, handler] {
            wire::Line command;
            command.ascii("cmd", "addScript").text("source16", units(source));
            auto& self = static_cast<BrowserEngine&>(*engine);
            if (self.gone_) {
                completeAddScript(view, handler, HRESULT_FROM_WIN32(ERROR_INVALID_STATE), {});
                return;
            }
            self.request(command, [view, handler](const wire::Object& reply) {
                bool ok = reply.boolean("ok");
                completeAddScript(view, handler, ok ? S_OK : E_FAIL,
                                  ok ? wide(reply.text("scriptId16")) : std::wstring());
            });
        });
    }

    void executeScript(WebView&, const std::wstring& source,
                       qp::ComPtr<ExecuteScriptHandler> handler) override {
        wire::Line command;
        command.ascii("cmd", "executeScript").text("source16", units(source));
        request(command, completeWithText(std::move(handler), "ExecuteScriptCompleted",
                                          "resultJson16", L"null"));
    }

    void postWebMessage(WebView&, const std::wstring& text) override {
        wire::Line command;
        command.ascii("cmd", "postWebMessage").text("text16", units(text));
        send(command);
    }

    void boundsChanged(Controller& controller) override {
        if (&controller != controller_) {
            return;
        }
        if (window_) {
            window_->setBounds(controller.bounds);
        }
        long width = controller.bounds.right - controller.bounds.left;
        long height = controller.bounds.bottom - controller.bounds.top;
        if (width > 0 && height > 0) {
            wire::Line command;
            command.ascii("cmd", "setBounds").number("width", width).number("height", height);
            send(command);
        }
    }

    // As the runtime hides its window: nothing of the page is drawn, and the engine makes the page
    // hidden to its scripts (visibilityState, timers throttled) and stops its frames.
    void visibilityChanged(Controller& controller) override {
        if (&controller != controller_) {
            return;
        }
        if (window_) {
            // Returns the earlier visibility.
            (void)ShowWindow(window_->handle(), controller.visible ? SW_SHOWNA : SW_HIDE);
        }
        wire::Line command;
        command.ascii("cmd", "setVisible").boolean("visible", controller.visible);
        send(command);
    }

    void moveFocus(Controller& controller, COREWEBVIEW2_MOVE_FOCUS_REASON) override {
        if (&controller == controller_ && window_) {
            window_->focus();
        }
    }

    void closed(Controller& controller) override {
        if (&controller == controller_) {
            controller_ = nullptr;
            dropWindow();
        }
    }

  private:
    using ReplyHandler = std::function<void(const wire::Object& reply)>;

    void send(wire::Line command) {
        command.number("id", nextId_++);
        // A connection that dropped shows itself to the reader, which reports the browser gone.
        (void)link_->send(command.finish());
    }

    void request(wire::Line command, ReplyHandler onReply) {
        int id = nextId_;
        pending_.emplace(id, std::move(onReply));
        send(std::move(command));
    }

    void openWindow(HWND parent) {
        BrowserWindow::Callbacks callbacks{
            [this](wire::Line command) { send(std::move(command)); },
            [this](UINT key) {
                bool handled = controller_ != nullptr && raiseAcceleratorKey(*controller_, key);
                logLine("Engine.AcceleratorKeyPressed " + std::to_string(key) +
                        (handled ? " 1" : " 0"));
                return handled;
            },
            [this] { return contextMenus_; },
            [this] { return devTools_; },
            [this] {
                wire::Line command;
                command.ascii("cmd", "reload");
                send(command);
            },
            [this](BrowserKey action) {
                browserKey(action);
            }};
        window_ = std::make_shared<BrowserWindow>(parent, std::move(callbacks));
    }

    // The browser's own keys, while its accelerator keys are on (the runtime's default; the
    // program leaves the setting alone). Find and Print have no window in a headless engine,
    // and the DevTools keys open nothing while the setting is off: each only leaves a line.
    void browserKey(BrowserKey action) {
        if (!browserAcceleratorKeys_) {
            return;
        }
        wire::Line command;
        switch (action) {
        case BrowserKey::reload:
            logLine("Engine.BrowserKey reload");
            command.ascii("cmd", "reload");
            break;
        case BrowserKey::zoomIn:
        case BrowserKey::zoomOut:
        case BrowserKey::zoomReset: {
            if (!zoomControl_) {
                return;
            }
            zoomPercent_ = nextZoom(zoomPercent_, action);
            logLine("Engine.BrowserKey zoom " + std::to_string(zoomPercent_));
            command.ascii("cmd", "zoom").number("percent", zoomPercent_);
            break;
        }
        case BrowserKey::back:
        case BrowserKey::forward:
            logLine(action == BrowserKey::back ? "Engine.BrowserKey back"
                                               : "Engine.BrowserKey forward");
            command.ascii("cmd", "history").number("delta", action == BrowserKey::back ? -1 : 1);
            break;
        case BrowserKey::find:
            logLine("Engine.BrowserKey find not-shown");
            return;
        case BrowserKey::print:
            logLine("Engine.BrowserKey print not-shown");
            return;
        case BrowserKey::devTools:
            if (devTools_) {
                logLine("Engine.DevToolsOpened");
                return;
            }
            if (!inspectable_) {
                logLine("Engine.BrowserKey devtools off");
                return;
            }
            // A developer's debugging port is open (the runtime's own switch): the page's
            // inspector opens beside the window, as a developer opens it from another browser,
            // and the program's setting stays as it is.
            logLine("Engine.BrowserKey devtools inspector");
            command.ascii("cmd", "inspect").text("display16", displayName());
            break;
        case BrowserKey::none:
            return;
        }
        send(std::move(command));
    }

    // The X display the program's windows are on (Wine passes the Unix environment on).
    static std::u16string displayName() {
        wchar_t value[256];
        DWORD length = GetEnvironmentVariableW(L"DISPLAY", value, 256);
        return length > 0 && length < 256 ? units(std::wstring(value, length)) : u":0";
    }

    // The browser's zoom steps, in percent.
    static int nextZoom(int percent, BrowserKey action) {
        static constexpr int steps[] = {25,  33,  50,  67,  75,  80,  90,  100, 110,
                                        125, 150, 175, 200, 250, 300, 400, 500};
        if (action == BrowserKey::zoomReset) {
            return 100;
        }
        if (action == BrowserKey::zoomIn) {
            for (int step : steps) {
                if (step > percent) {
                    return step;
                }
            }
            return percent;
        }
        int lower = percent;
        for (int step : steps) {
            if (step < percent) {
                lower = step;
            }
        }
        return lower;
    }

    // The child window goes at once from the screen, and from memory once the message that may
    // have led here (one of its own, a key the host handled by closing) has returned.
    void dropWindow() {
        if (std::shared_ptr<BrowserWindow> window = std::move(window_)) {
            (void)ShowWindow(window->handle(), SW_HIDE); // returns the earlier visibility
            post([window] {});
        }
    }

    // The live webview, if any.
    [[nodiscard]] Ref<WebView> webView() const {
        return controller_ != nullptr ? Ref<WebView>(controller_->webView.get()) : Ref<WebView>();
    }

    void received(const std::string& line) {
        std::optional<wire::Object> message = wire::Object::parse(line);
        if (!message) {
            logLine("Engine.Unreadable " + std::to_string(line.size()));
            return;
        }
        if (message->has("id") && !message->has("event")) {
            auto found = pending_.find(static_cast<int>(message->number("id")));
            if (found != pending_.end()) {
                ReplyHandler onReply = std::move(found->second);
                pending_.erase(found);
                onReply(*message);
            }
            return;
        }
        event(message->string("event"), *message);
    }

    void event(const std::string& name, const wire::Object& message) {
        if (name == "frame") {
            if (window_) {
                auto jpeg = wire::unbase64(message.string("jpeg"));
                if (jpeg) {
                    window_->showFrame(std::move(*jpeg));
                }
            }
            return;
        }
        if (name == "console" || name == "pageError" || name == "loadFailed") {
            pageLine(name, message);
            return;
        }
        if (name == "pageLinesDropped") {
            logLine("Page.Dropped " + std::to_string(message.number("count")));
            return;
        }
        if (name == "browserExited") {
            browserGone();
            return;
        }
        Ref<WebView> view = webView();
        if (!view) {
            return; // no page yet, or no longer
        }
        if (name == "navigationCompleted") {
            std::wstring url = wide(message.text("url16"));
            bool success = message.boolean("isSuccess");
            auto status = static_cast<int>(message.number("webErrorStatus"));
            view->source = url;
            logLine("Engine.NavigationCompleted " + std::string(success ? "1 " : "0 ") +
                    std::to_string(status) + " " + quotedText(url));
            raiseNavigationCompleted(view, success, status,
                                     static_cast<std::uint64_t>(message.number("navigationId")));
        } else if (name == "webMessage") {
            bool isString = message.boolean("isString");
            std::wstring text = wide(message.text(isString ? "text16" : "json16"));
            raiseWebMessage(view, wide(message.text("source16")), text, isString);
        } else if (name == "permissionRequested") {
            permissionRequested(view, message);
        } else if (name == "processFailed") {
            auto kind = static_cast<int>(message.number("kind", 1));
            logLine("Engine.ProcessFailed " + std::to_string(kind));
            raiseProcessFailed(view, kind);
        }
    }

    // What the page did that a developer looks for: console lines (with their level) and uncaught
    // errors and rejections, each with where it was written (`app.js:12:5`, or ""), and failed
    // loads; each with the frame's origin when it is not the top document's.
    static void pageLine(const std::string& name, const wire::Object& message) {
        std::string line;
        if (name == "console") {
            std::string level = message.string("level");
            line = "Page.Console" + (level.empty() || level == "log" ? "" : "." + level) + " " +
                   quotedText(wide(message.text("text16"))) + " " +
                   quotedText(wide(message.text("source16")));
        } else if (name == "pageError") {
            line = (message.string("kind") == "rejection" ? "Page.Rejection " : "Page.Error ") +
                   quotedText(wide(message.text("text16"))) + " " +
                   quotedText(wide(message.text("source16")));
        } else {
            line = "Page.LoadFailed " + message.string("kind") + " " +
                   std::to_string(message.number("status")) + " " +
                   quotedText(wide(message.text("error16"))) + " " +
                   quotedText(wide(message.text("url16")));
        }
        if (message.has("origin16")) {
            line += " " + quotedText(wide(message.text("origin16")));
        }
        logLine(line);
    }

    void permissionRequested(const Ref<WebView>& view, const wire::Object& message) {
        std::int64_t requestId = message.number("requestId");
        auto kind = static_cast<int>(message.number("kind"));
        std::wstring uri = wide(message.text("uri16"));
        std::weak_ptr<Engine> weak = weak_from_this();
        auto answer = [weak, requestId](bool allow) {
            if (auto engine = weak.lock()) {
                wire::Line command;
                command.ascii("cmd", "permission")
                    .number("requestId", requestId)
                    .boolean("allow", allow);
                static_cast<BrowserEngine&>(*engine).send(command);
            }
        };
        COREWEBVIEW2_PERMISSION_STATE state = raisePermissionRequested(view, uri, kind);
        if (state == COREWEBVIEW2_PERMISSION_STATE_ALLOW) {
            answer(true);
        } else if (state == COREWEBVIEW2_PERMISSION_STATE_DENY) {
            answer(false);
        } else {
            HWND owner = GetAncestor(view->parent, GA_ROOT);
            openPermissionPrompt(owner != nullptr ? owner : view->parent, kind, uri, answer);
        }
    }

    // The browser process ended, or the connection to it: its objects die with it.
    void browserGone() {
        if (gone_) {
            return;
        }
        gone_ = true;
        if (folderInUse_) { // no browser of its own: nothing exited
            link_->close();
            return;
        }
        logLine("Engine.BrowserExited");
        Ref<WebView> view = webView();
        killBrowser();
        dropWindow();
        link_->close();
        std::map<int, ReplyHandler> pending = std::move(pending_);
        pending_.clear();
        const auto failed = wire::Object::parse(R"({"ok":false})");
        for (auto& [id, onReply] : pending) {
            onReply(*failed);
        }
        std::function<void()> failure = [view] {
            if (view) {
                logLine("Engine.ProcessFailed " +
                        std::to_string(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED));
                raiseProcessFailed(view, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
            }
        };
        // The engine host ends the browser's whole process group with the connection, so its
        // processes are gone by then (approximately: the runtime waits for them).
        std::function<void()> exit = [keep = shared_from_this(), pid = browserPid_] {
            raiseBrowserProcessExited(*keep, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED, pid);
        };
        // The runtime raises the two in no guaranteed order: the failure first, unless the
        // environment asks for the other one.
        if (exitReportedFirst()) {
            exit();
            post(std::move(failure));
        } else {
            failure();
            post(std::move(exit));
        }
    }

    std::shared_ptr<EngineLink> link_;
    UINT32 browserPid_ = 0;
    int nextId_ = 1;
    std::map<int, ReplyHandler> pending_;
    Controller* controller_ = nullptr; // the page's, while it is open
    std::shared_ptr<BrowserWindow> window_;
    bool devTools_ = true; // WebView2's defaults
    bool contextMenus_ = true;
    bool browserAcceleratorKeys_ = true; // ICoreWebView2Settings3's, which the program leaves alone
    bool zoomControl_ = true;            // IsZoomControlEnabled, likewise
    int zoomPercent_ = 100;
    bool inspectable_ = false; // the caller asked for a debugging port (--remote-debugging-port)
    bool gone_ = false;
    bool folderInUse_ = false; // the host found the profile held: this environment has no browser
};

} // namespace

std::shared_ptr<Engine> makeBrowserEngine() {
    return std::make_shared<BrowserEngine>();
}

} // namespace stand_in
