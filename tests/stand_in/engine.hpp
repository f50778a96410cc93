// What is behind the stand-in's COM objects. The objects (environment, controller, webview,
// settings) are one implementation that checks and logs every call; an engine decides what the
// call does: the scripted engine plays a test's script (the fault tests), the browser engine
// drives a real browser through the native engine host. QP_ENGINE=browser chooses the browser
// engine when the runtime's entry is called; anything else the scripted one.
#pragma once

#include "tests/stand_in/browser_arguments.hpp"
#include "webview2/webview2_abi.hpp"
#include "win/com_ptr.hpp"

#include <windows.h>

#include <memory>
#include <string>

namespace stand_in {

struct Controller;
struct WebView;

using EnvironmentHandler = ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
using ControllerHandler = ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
using AddScriptHandler = ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
using ExecuteScriptHandler = ICoreWebView2ExecuteScriptCompletedHandler;

enum class Setting { devTools, contextMenus };

// One engine for each call of the runtime's entry, shared by the objects it made. Every method
// runs on the UI thread, after the object has logged and checked the call; a handler passed in
// has been checked and is not null unless the method says so.
class Engine : public std::enable_shared_from_this<Engine> {
  public:
    virtual ~Engine() = default;

    // Completes `handler` with an environment of this engine, or with a failure; the result is
    // the entry's. `switches` are the additional browser arguments the browser may take.
    [[nodiscard]] virtual HRESULT start(qp::ComPtr<EnvironmentHandler> handler,
                                        const std::wstring& userDataFolder,
                                        const SortedSwitches& switches) = 0;
    [[nodiscard]] virtual HRESULT createController(HWND parent,
                                                   qp::ComPtr<ControllerHandler> handler) = 0;
    // get_Settings' result.
    [[nodiscard]] virtual HRESULT settingsResult() = 0;
    [[nodiscard]] virtual HRESULT setSetting(Setting setting, bool enabled) = 0;
    // The webview's source stays that of its current document until the navigation commits.
    virtual void navigate(WebView& webView, const std::wstring& uri) = 0;
    virtual void reload(WebView& webView) = 0;
    // `handler` may be null.
    virtual void addScript(WebView& webView, const std::wstring& source,
                           qp::ComPtr<AddScriptHandler> handler) = 0;
    virtual void executeScript(WebView& webView, const std::wstring& source,
                               qp::ComPtr<ExecuteScriptHandler> handler) = 0;
    virtual void postWebMessage(WebView& webView, const std::wstring& text) = 0;
    // The controller's bounds are already the new ones.
    virtual void boundsChanged(Controller& controller) = 0;
    // The controller's visibility is already the new one (a change only).
    virtual void visibilityChanged(Controller& controller) = 0;
    virtual void moveFocus(Controller& controller, COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
    // The controller was closed (or goes away).
    virtual void closed(Controller& controller) = 0;
};

// The engine chosen by the environment, for one call of the entry.
[[nodiscard]] std::shared_ptr<Engine> makeEngine();
[[nodiscard]] std::shared_ptr<Engine> makeScriptedEngine();
[[nodiscard]] std::shared_ptr<Engine> makeBrowserEngine();

} // namespace stand_in
