#include "shell/webview2_loader.hpp"

// Placeholder until the loaders land: WebView2Loader.dll from the executable's own folder or the
// system folder only, no file-less loader yet.
namespace qp {

LoaderEntry loadWebView2Loader() noexcept {
    HMODULE module =
        LoadLibraryExW(L"WebView2Loader.dll", nullptr,
                       LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module != nullptr) {
        auto entry =
            reinterpret_cast<CreateCoreWebView2EnvironmentWithOptionsFn>(reinterpret_cast<void*>(
                GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
        if (entry != nullptr) {
            return {entry, {}};
        }
    }
    return {nullptr, L"Unable to load WebView2Loader.dll from disk: not found -- or from memory: "
                     L"not built yet"};
}

} // namespace qp
