/*
 * Binds both functions into one function-local constant on the first call of either wrapper, and
 * each wrapper calls its pointer or returns its failure value when the pointer is null.
 */
#include "win/user32.hpp"

#include "win/dll_entry.hpp"

namespace qp {
namespace {

struct User32 {
    decltype(&ShowWindow) showWindow = nullptr;
    decltype(&MessageBoxW) messageBox = nullptr;
};

template <class Function>
Function entry(const char* name) {
    return pinnedEntry<Function>(L"user32.dll", LOAD_LIBRARY_SEARCH_SYSTEM32, name);
}

const User32& user32() {
    // A function-local static is initialized once even under concurrent calls, so a binding that
    // failed stays null for the rest of the process.
    static const User32 bound{entry<decltype(&ShowWindow)>("ShowWindow"),
                              entry<decltype(&MessageBoxW)>("MessageBoxW")};
    return bound;
}

} // namespace

BOOL showWindow(HWND window, int command) noexcept {
    auto bound = user32().showWindow;
    return bound != nullptr ? bound(window, command) : FALSE;
}

int messageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) noexcept {
    auto bound = user32().messageBox;
    return bound != nullptr ? bound(owner, text, caption, flags) : 0;
}

} // namespace qp
