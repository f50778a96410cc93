// Our own WebView2 loader, which needs no file beside the executable: it finds the installed
// Evergreen Runtime through the registration its installer leaves and calls the runtime's entry.
#pragma once

#include "shell/webview2_abi.hpp"

namespace qp {

// The signature of CreateCoreWebView2EnvironmentWithOptions. Serves the installed runtime only:
// a browser folder or environment options, which it can't honour, are refused with E_INVALIDARG.
// No runtime found gives HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) at once, and the handler is
// never called; otherwise the runtime's result is returned unchanged and the runtime calls the
// handler later on this thread.
HRESULT STDAPICALLTYPE createEvergreenEnvironment(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) noexcept;

} // namespace qp
