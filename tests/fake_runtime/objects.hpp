// The fake's objects and what they remember between calls.
#pragma once

#include "shell/webview2_abi.hpp"
#include "tests/fake_runtime/object.hpp"
#include "win/com_ptr.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fake {

// Event handlers registered with add_*, each kept with a reference until its remove_.
template <class Handler>
struct Registrations {
    std::vector<std::pair<std::int64_t, qp::ComPtr<Handler>>> entries;
    // A snapshot: a handler may remove itself while it is being called.
    [[nodiscard]] std::vector<qp::ComPtr<Handler>> handlers() const {
        std::vector<qp::ComPtr<Handler>> out;
        for (const auto& entry : entries) {
            out.push_back(entry.second);
        }
        return out;
    }
};

[[nodiscard]] std::int64_t nextToken() noexcept;

struct Settings {
    Settings();
    Object object;
};

struct Controller;

struct WebView {
    explicit WebView(HWND parentWindow);
    Object object;
    HWND parent;
    Controller* controller = nullptr; // the one that made it, while it exists
    Ref<Settings> settings;
    std::wstring source;
    Registrations<ICoreWebView2WebMessageReceivedEventHandler> webMessageReceived;
    Registrations<ICoreWebView2PermissionRequestedEventHandler> permissionRequested;
    Registrations<ICoreWebView2WebResourceRequestedEventHandler> webResourceRequested;
    Registrations<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted;
    Registrations<ICoreWebView2ProcessFailedEventHandler> processFailed;
};

struct Controller {
    explicit Controller(HWND parentWindow);
    Object object;
    HWND parent;
    RECT bounds{};
    Ref<WebView> webView;
    Registrations<ICoreWebView2AcceleratorKeyPressedEventHandler> acceleratorKeyPressed;
};

struct Environment {
    Environment();
    Object object;
};

struct WebMessageArgs {
    WebMessageArgs(std::wstring messageSource, std::wstring messageText, bool messageIsString);
    Object object;
    std::wstring source;
    std::wstring text; // the string, or the JSON text of a message that is not a string
    bool isString;
};

struct AcceleratorKeyArgs {
    explicit AcceleratorKeyArgs(UINT key);
    Object object;
    UINT virtualKey;
    BOOL handled = FALSE;
};

struct PermissionArgs {
    PermissionArgs(std::wstring requestUri, COREWEBVIEW2_PERMISSION_KIND requestKind);
    Object object;
    std::wstring uri;
    COREWEBVIEW2_PERMISSION_KIND kind;
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

struct ProcessFailedArgs {
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND failedKind);
    Object object;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
};

// Checks that a handler of the host answers its own IID and IUnknown, and refuses others, and
// logs Handler.<name>.QueryInterface ok|fail.
void checkHandler(IUnknown* handler, const IID& iid, const char* name);

// Told of every Navigate of a live webview. The script's events play, one after another, from the
// first one; after a browser process exit they wait for the next one, on the new webview.
void navigated(const Ref<WebView>& webView);

// The shape of the host's window, read inside its process ("class=... dpiAwareness=n").
[[nodiscard]] std::string windowState(HWND window);

// What both entries do once they have logged their call.
[[nodiscard]] HRESULT
startEnvironment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) noexcept;

} // namespace fake
