#include "win/user32.hpp"

#include "win/unique_resource.hpp"

namespace qp {
namespace {

struct User32 {
    UniqueModule module;
    decltype(&ShowWindow) showWindow = nullptr;
    decltype(&MessageBoxW) messageBox = nullptr;
};

// GetProcAddress hands out a generic function pointer; void (*)() converts to any other.
template <class Function>
Function entry(HMODULE module, const char* name) noexcept {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

const User32& user32() noexcept {
    static const User32 bound = [] {
        User32 b;
        b.module.reset(LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
        if (b.module) {
            b.showWindow = entry<decltype(&ShowWindow)>(b.module.get(), "ShowWindow");
            b.messageBox = entry<decltype(&MessageBoxW)>(b.module.get(), "MessageBoxW");
        }
        return b;
    }();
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
