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

// What the entry gives for a runtime that is installed but can't start here, as Microsoft
// documents for CreateCoreWebView2EnvironmentWithOptions; reinstalling it would not help. The
// values, checked against winerror.h:
// - E_ACCESSDENIED (0x80070005): the user data folder can't be created or written;
// - HRESULT_FROM_WIN32(ERROR_INVALID_STATE) (5023: 0x8007139F): the user data folder is in use by
//   a browser started with other options;
// - HRESULT_FROM_WIN32(ERROR_DISK_FULL) (112: 0x80070070): no room on its disk;
// - HRESULT_FROM_WIN32(ERROR_FILE_EXISTS) (80: 0x80070050): a file stands where a folder of the
//   runtime's must be made.
inline constexpr HRESULT runtimeCannotStartCodes[] = {
    E_ACCESSDENIED,
    HRESULT_FROM_WIN32(ERROR_INVALID_STATE),
    HRESULT_FROM_WIN32(ERROR_DISK_FULL),
    HRESULT_FROM_WIN32(ERROR_FILE_EXISTS),
};
static_assert(runtimeCannotStartCodes[0] == static_cast<HRESULT>(0x80070005));
static_assert(runtimeCannotStartCodes[1] == static_cast<HRESULT>(0x8007139F));
static_assert(runtimeCannotStartCodes[2] == static_cast<HRESULT>(0x80070070));
static_assert(runtimeCannotStartCodes[3] == static_cast<HRESULT>(0x80070050));

[[nodiscard]] constexpr bool isRuntimeUnableToStart(HRESULT code) noexcept {
    for (HRESULT known : runtimeCannotStartCodes) {
        if (code == known) {
            return true;
        }
    }
    return false;
}

// Either code: no runtime to start any more.
[[nodiscard]] constexpr bool isRuntimeGone(HRESULT code) noexcept {
    return code == runtimeNotFound || code == runtimeUninstalled;
}

} // namespace qp
