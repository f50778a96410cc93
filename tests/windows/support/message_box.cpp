/*
 * Finds a process's message box by polling its visible top-level "#32770" windows, then reads the
 * box from outside through child windows, styles and messages. waitForMessageBox supplies the HWND
 * that the other functions take. Each of them walks the dialog's children afresh, so nothing is
 * kept between calls.
 */
#include "tests/windows/support/message_box.hpp"

#include "tests/windows/support/process.hpp"

namespace qp::test {

HWND waitForMessageBox(DWORD processId, std::chrono::milliseconds timeout) {
    // The dialog exists before its controls and caption do; it is shown once they are in place.
    HWND found = nullptr;
    (void)waitUntil(
        [&] {
            // Returning true stops waitUntil at the first visible dialog in EnumWindows order;
            // found stays null if the timeout passes first.
            for (HWND dialog : topWindows(processId, L"#32770")) {
                if (IsWindowVisible(dialog)) {
                    found = dialog;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

MessageBoxView inspectMessageBox(HWND dialog) {
    MessageBoxView view;
    view.caption = windowText(dialog);
    // Children are visited in z order through GW_HWNDNEXT, which gives buttonIds their window
    // order; with several text statics, the last one's text is kept.
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        std::wstring name = windowClass(child);
        LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
        if (_wcsicmp(name.c_str(), L"Button") == 0) {
            view.buttonIds.push_back(GetDlgCtrlID(child));
        } else if (_wcsicmp(name.c_str(), L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
            view.icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
        } else if (_wcsicmp(name.c_str(), L"Static") == 0) {
            view.text = windowText(child);
        }
    }
    return view;
}

int iconPixelsDiffering(HWND dialog, LPCWSTR systemIcon) {
    HWND iconControl = nullptr;
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        // Any child whose style type is SS_ICON counts, whatever its class; with several, the last
        // in z order is used.
        if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            iconControl = child;
        }
    }
    RECT area{};
    if (iconControl == nullptr || !GetWindowRect(iconControl, &area)) {
        return -1;
    }
    int width = area.right - area.left;
    int height = area.bottom - area.top;
    // The icon is read from the screen, so the box must be shown and uncovered for the count to
    // mean anything.
    HDC screen = GetDC(nullptr);
    COLORREF background = GetPixel(screen, area.left, area.top); // a transparent corner
    HDC drawn = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(drawn, bitmap);
    // The reference is drawn on the colour of the control's top-left screen pixel, so the system
    // icon's transparent parts match the box's background and only icon pixels can differ.
    HBRUSH brush = CreateSolidBrush(background);
    RECT all{0, 0, width, height};
    FillRect(drawn, &all, brush);
    DeleteObject(brush);
    // The system icon is stretched to the control's size; a 32x32 control compares 1024 pixels, so
    // the result runs from 0 (same icon) to 1024.
    DrawIconEx(drawn, 0, 0, LoadIconW(nullptr, systemIcon), width, height, 0, nullptr, DI_NORMAL);
    int differing = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            differing += GetPixel(drawn, x, y) != GetPixel(screen, area.left + x, area.top + y);
        }
    }
    // The old bitmap is put back first, since a bitmap still selected into a DC cannot be deleted.
    SelectObject(drawn, old);
    DeleteObject(bitmap);
    DeleteDC(drawn);
    ReleaseDC(nullptr, screen);
    return differing;
}

void clickButton(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    if (button != nullptr) {
        // SendMessageW returns only after the dialog's thread has handled the click; an id with no
        // control does nothing.
        SendMessageW(button, BM_CLICK, 0, 0);
    }
}

} // namespace qp::test
