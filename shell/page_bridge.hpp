// The page bridge: messages from window.external.invoke are echoed and answered as calls.
#pragma once

#include "shell/window_object.hpp"

namespace qp::webview {

[[nodiscard]] ComPtr<ICoreWebView2WebMessageReceivedEventHandler>
makeWebMessageHandler(Window& window) noexcept;

} // namespace qp::webview
