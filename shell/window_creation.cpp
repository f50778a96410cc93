/*
 * Registers the window class with the executable's icon and the shell's window procedure, then
 * creates the overlapped window with the settings' title, size and placement. Each creation
 * registers the class first, since CreateWindowExW finds the class by its name.
 */
#include "shell/window_creation.hpp"

#include "shell/window_geometry.hpp"
#include "shell/window_procedure.hpp"

namespace qp::webview {
namespace {

constexpr wchar_t className[] = L"webview";

// Shared icons belong to the system: never destroyed. A missing icon is not an error; the window
// then shows the system's default one.
HICON loadIcon(HINSTANCE module, int resource) noexcept {
    if (resource == 0) {
        return nullptr;
    }
    return static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(resource), IMAGE_ICON, 0, 0,
                                         LR_DEFAULTSIZE | LR_SHARED));
}

void registerWindowClass(HINSTANCE module, HICON icon) noexcept {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = 0;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = module;
    windowClass.hIcon = icon;
    windowClass.hIconSm = icon;
    windowClass.lpszClassName = className;
    (void)RegisterClassExW(&windowClass);
}

} // namespace

HWND createTopLevelWindow(const Settings& settings) noexcept {
    HINSTANCE module = GetModuleHandleW(nullptr);
    registerWindowClass(module, loadIcon(module, settings.iconResource));

    // A zero dimension becomes 640 or 480, so 0 x 300 gives 640 x 300.
    WindowSize size = windowSizeOrDefault({settings.width, settings.height});
    WindowOrigin origin{CW_USEDEFAULT, CW_USEDEFAULT};
    if (settings.centre) {
        // Centred on the primary screen, so an 800-pixel-wide window on a 1920-pixel screen gets x
        // = 560.
        origin =
            centredOrigin({GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}, size);
    }
    // Without WS_VISIBLE the window is created hidden, and the caller shows it.
    return CreateWindowExW(0, className, settings.title.c_str(), WS_OVERLAPPEDWINDOW, origin.x,
                           origin.y, size.width, size.height, nullptr, nullptr, module, nullptr);
}

} // namespace qp::webview
