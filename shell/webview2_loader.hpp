// Obtaining CreateCoreWebView2EnvironmentWithOptions: from WebView2Loader.dll in the executable's
// own folder or the system folder, else from our own loader, which needs no file on disk.
#pragma once

#include "shell/webview2_abi.hpp"

namespace qp {

// What CreateCoreWebView2EnvironmentWithOptions gives, from either loader, when no runtime is
// installed; the runtime's completions give it too for a runtime that went away meanwhile.
inline constexpr HRESULT runtimeNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Never null: our own loader is the fallback, and it is always there.
[[nodiscard]] CreateCoreWebView2EnvironmentWithOptionsFn loadWebView2Loader() noexcept;

} // namespace qp
