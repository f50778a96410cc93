// Answers the page's permission requests from the window's permission policy.
#pragma once

#include "shell/window_object.hpp"

namespace qp::webview {

[[nodiscard]] ComPtr<ICoreWebView2PermissionRequestedEventHandler>
makePermissionHandler(Window& window) noexcept;

} // namespace qp::webview
