#include "tests/windows/support/message_box.hpp"

#include "tests/windows/support/process.hpp"

namespace qp::test {

HWND waitForMessageBox(DWORD processId, std::chrono::milliseconds timeout) {
    return waitForTopWindow(processId, L"#32770", timeout);
}

MessageBoxView inspectMessageBox(HWND dialog) {
    MessageBoxView view;
    view.caption = windowText(dialog);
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

void clickButton(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    if (button != nullptr) {
        SendMessageW(button, BM_CLICK, 0, 0);
    }
}

} // namespace qp::test
