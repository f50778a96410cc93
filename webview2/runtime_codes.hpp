// The codes that say no WebView2 Runtime is there to start, from either loader's entry and from the
// runtime's completions; the loaders and the shell's browser start read them from here.
#pragma once

#include <windows.h>

namespace qp {

// What CreateCoreWebView2EnvironmentWithOptions gives, from either loader, when no runtime is
// installed; the runtime's completions give it too for a runtime that went away meanwhile.
inline constexpr HRESULT runtimeNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// What a start gives, from the entry or a completion, once the installed runtime it depends on
// was uninstalled while the program ran.
inline constexpr HRESULT runtimeUninstalled = HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);

// What a controller's creation gives while the user data folder is still held by a browser
// process of it that has not exited yet (ERROR_BUSY, 170: 0x800700AA): a try to wait for, not a
// failure of the runtime.
inline constexpr HRESULT userDataFolderInUse = HRESULT_FROM_WIN32(ERROR_BUSY);

// Either code: no runtime to start any more.
[[nodiscard]] constexpr bool isRuntimeGone(HRESULT code) noexcept {
    return code == runtimeNotFound || code == runtimeUninstalled;
}

} // namespace qp
