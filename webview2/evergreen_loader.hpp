// Our own WebView2 loader, which needs no file beside the executable: it finds the runtime the way
// Microsoft's loader does (registered channels, the WEBVIEW2_* environment variables and the
// WebView2 group policies; see runtime_search.hpp) and calls the runtime's entry.
#pragma once

#include "webview2/webview2_abi.hpp"

namespace qp {

// The signature of CreateCoreWebView2EnvironmentWithOptions. The program passes no browser folder
// and no options, as the settings act in here; a browser folder or options argument is refused
// with E_INVALIDARG. Writes one diagnostic line naming the runtime chosen or why there is none.
// No runtime found gives runtimeNotFound (runtime_codes.hpp) at once, and the handler is
// never called; otherwise the runtime's result is returned unchanged and the runtime calls the
// handler later on this thread.
HRESULT STDAPICALLTYPE createEvergreenEnvironment(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) noexcept;

} // namespace qp
