// The reference for the startup benchmark: only what every start of this design must do. It
// starts the shortcut helper hidden and waits for it, then registers a class and shows one
// window of the program's size. Nothing else: no copy, no browser.
#include "win/process_launch.hpp"

#include <windows.h>

namespace {

LRESULT CALLBACK referenceProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    (void)qp::launchHidden(
        L"powershell",
        {L"-NoProfile", L"-NonInteractive", L"-ExecutionPolicy", L"Bypass", L"-Command", L"exit"},
        qp::LaunchMode::wait);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = referenceProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"reference";
    RegisterClassExW(&windowClass);
    HWND window = CreateWindowExW(0, L"reference", L"Reference", WS_OVERLAPPEDWINDOW, 240, 90, 1440,
                                  900, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        return 1;
    }
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
