#include "shell/webview_window.hpp"

#include "shell/browser_start.hpp"
#include "shell/window_creation.hpp"
#include "shell/window_map.hpp"
#include "win/user32.hpp"

#include <memory>
#include <new>

namespace qp::webview {

Created create(const Settings& settings) noexcept {
    HWND hwnd = createTopLevelWindow(settings);
    if (hwnd == nullptr) {
        return {Started::unavailable, nullptr};
    }
    auto owned = std::unique_ptr<Window>(new (std::nothrow) Window);
    if (!owned) {
        return {Started::unavailable, nullptr};
    }
    Window& window = *owned;
    window.hwnd = hwnd;
    window.keepFocus = settings.keepFocus;
    window.developerMode = settings.developerMode;
    window.runtimeMissing = settings.runtimeMissing;
    try {
        window.dataFolder = settings.dataFolder;
        window.homeURL = settings.homeURL;
    } catch (...) {
        return {Started::unavailable, nullptr}; // out of memory, as for the window object
    }
    if (!enterWindow(hwnd, std::move(owned))) {
        return {Started::unavailable, nullptr};
    }

    // The user sees the window at once, while the browser starts; nothing to report if the
    // system won't show or focus it.
    (void)showWindow(hwnd, SW_SHOW);
    (void)UpdateWindow(hwnd);
    (void)SetFocus(hwnd);

    Started outcome = startBrowser(window);
    if (outcome != Started::ready) {
        return {outcome, nullptr};
    }
    return {Started::ready, &window};
}

HWND handle(const Window& window) noexcept {
    return window.hwnd;
}

void navigate(Window& window, const std::wstring& address) noexcept {
    (void)window.webview->Navigate(address.c_str());
}

void destroy(Window& window) noexcept {
    (void)PostMessageW(window.hwnd, WM_CLOSE, 0, 0);
}

} // namespace qp::webview
