#include "webview2/webview2_loader.hpp"

#include "webview2/evergreen_loader.hpp"
#include "win/dll_entry.hpp"

namespace qp {

CreateCoreWebView2EnvironmentWithOptionsFn loadWebView2Loader() noexcept {
    // Only the executable's own folder and the system folder are searched: a WebView2Loader.dll
    // planted in the current directory or in a folder on PATH is never loaded.
    if (auto disk = pinnedEntry<CreateCoreWebView2EnvironmentWithOptionsFn>(
            L"WebView2Loader.dll",
            LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32,
            "CreateCoreWebView2EnvironmentWithOptions")) {
        return disk;
    }
    return &createEvergreenEnvironment;
}

} // namespace qp
