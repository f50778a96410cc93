#include "shell/webview2_loader.hpp"

// Placeholder until the loaders land: no loader, so every start takes the runtime-missing path.
namespace qp {

LoaderEntry loadWebView2Loader() noexcept {
    return {nullptr, L"Unable to load WebView2Loader.dll from disk: not built yet -- or from "
                     L"memory: not built yet"};
}

} // namespace qp
