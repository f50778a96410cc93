// Read inside the host's process: another process can't see class icons or DPI awareness there.
#include "tests/stand_in/runtime_objects.hpp"

namespace stand_in {

namespace {

std::wstring className(HWND window) {
    wchar_t name[256];
    int length = GetClassNameW(window, name, 256);
    return std::wstring(name, static_cast<size_t>(length > 0 ? length : 0));
}

std::wstring title(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    int length = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(length > 0 ? length : 0));
    return text;
}

std::string flag(bool value) {
    return value ? "1" : "0";
}

} // namespace

std::string windowState(HWND window) {
    RECT rect{};
    (void)GetWindowRect(window, &rect);
    auto bigIcon = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICON));
    auto smallIcon = reinterpret_cast<HICON>(GetClassLongPtrW(window, GCLP_HICONSM));
    // A shared load hands out the very handle the host got when it loaded icon 1 the same way.
    auto resourceIcon =
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, 0,
                                      0, LR_DEFAULTSIZE | LR_SHARED));
    bool fromResource =
        resourceIcon != nullptr && bigIcon == resourceIcon && smallIcon == resourceIcon;
    int awareness =
        static_cast<int>(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()));
    return "class=" + quotedText(className(window)) + " title=" + quotedText(title(window)) +
           " visible=" + flag(IsWindowVisible(window) != FALSE) +
           " zoomed=" + flag(IsZoomed(window) != FALSE) + " rect=" + rectText(rect) +
           " bigIcon=" + flag(bigIcon != nullptr) + " smallIcon=" + flag(smallIcon != nullptr) +
           " iconsFromResource1=" + flag(fromResource) +
           " dpiAwareness=" + std::to_string(awareness);
}

} // namespace stand_in
