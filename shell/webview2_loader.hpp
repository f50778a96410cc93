// Obtaining CreateCoreWebView2EnvironmentWithOptions: from WebView2Loader.dll in the executable's
// own folder or the system folder, else from our own loader, which needs no file on disk.
#pragma once

#include "shell/webview2_abi.hpp"

#include <string>

namespace qp {

struct LoaderEntry {
    CreateCoreWebView2EnvironmentWithOptionsFn entry = nullptr;
    // When entry is null: "Unable to load WebView2Loader.dll from disk: %v -- or from memory: %w"
    std::wstring error;
};

[[nodiscard]] LoaderEntry loadWebView2Loader() noexcept;

} // namespace qp
