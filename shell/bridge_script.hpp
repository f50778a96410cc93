// The script every document gets, so that the page can call the host. Pure.
#pragma once

#include <string_view>

namespace qp {

// window.external.invoke(s) posts the string s to the host as a web message.
inline constexpr std::wstring_view bridgeScript =
    L"window.external={invoke:s=>window.chrome.webview.postMessage(s)}";

} // namespace qp
