// Obtaining CreateCoreWebView2EnvironmentWithOptions: from WebView2Loader.dll in the executable's
// own folder or the system folder, else from our own loader, which needs no file on disk.
#pragma once

#include "shell/webview2_abi.hpp"

namespace qp {

// What CreateCoreWebView2EnvironmentWithOptions gives, from either loader, when no runtime is
// installed; the runtime's completions give it too for a runtime that went away meanwhile.
inline constexpr HRESULT runtimeNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// What a start gives, from the entry or a completion, once the installed runtime it depends on
// was uninstalled while the program ran.
inline constexpr HRESULT runtimeUninstalled = HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);

// Either code: no runtime to start any more.
[[nodiscard]] constexpr bool isRuntimeGone(HRESULT code) noexcept {
    return code == runtimeNotFound || code == runtimeUninstalled;
}

// Never null: our own loader is the fallback, and it is always there.
[[nodiscard]] CreateCoreWebView2EnvironmentWithOptionsFn loadWebView2Loader() noexcept;

} // namespace qp
