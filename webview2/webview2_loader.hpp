// Obtaining CreateCoreWebView2EnvironmentWithOptions: from WebView2Loader.dll in the executable's
// own folder or the system folder, else from our own loader, which needs no file on disk.
#pragma once

#include "webview2/webview2_abi.hpp"

namespace qp {

// Never null: our own loader is the fallback, and it is always there.
[[nodiscard]] CreateCoreWebView2EnvironmentWithOptionsFn loadWebView2Loader() noexcept;

} // namespace qp
