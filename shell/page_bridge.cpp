#include "shell/page_bridge.hpp"

#include "shell/com_handler.hpp"
#include "shell/message_loop.hpp"
#include "message_parsing/rpc_message.hpp"
#include "win/diagnostics.hpp"
#include "win/unique_resource.hpp"

#include <string_view>

namespace qp::webview {
namespace {

// The program exposes no host functions: every well-formed call is answered with null. The reply
// runs from the message loop, so the page sees the echo first.
void handleCall(Window& window, std::wstring_view message) {
    RpcParse parsed = parseRpcMessage(message);
    if (!parsed.ok) {
        writeDiagnostic("invalid RPC message: " + parsed.error);
        return;
    }
    dispatch(window, [&window, script = rpcReplyScript(parsed.call.id)]() noexcept {
        // A failing reply script fails inside the page (no window._rpc there); the host has
        // nothing to do about it. No browser: its process exited with the page that called.
        if (ICoreWebView2* webview = window.readyWebView()) {
            (void)webview->ExecuteScript(script.c_str(), nullptr);
        }
    });
}

// The echo goes to the webview that raised the event, whatever the window holds by now.
HRESULT onWebMessage(Window& window, ICoreWebView2* sender,
                     ICoreWebView2WebMessageReceivedEventArgs* args) {
    if (sender == nullptr || args == nullptr) {
        return E_INVALIDARG;
    }
    if (window.closed) {
        // The runtime still delivers what the page sent before the window went (a page calling
        // in a loop has thousands in flight): the program is ending, and the page with it.
        return S_OK;
    }
    CoTaskString text;
    if (FAILED(args->TryGetWebMessageAsString(text.put())) || text.get() == nullptr) {
        // Not a string (a JSON value posted with postMessage): calls come only as strings, from
        // window.external.invoke, so the parser gets the empty text a string-only reader has, and
        // the diagnostic says "invalid RPC message: unexpected end of JSON input", as it always
        // has for such a message. It is not echoed: the page never sent a string, so an empty
        // echo would be a message it never posted.
        handleCall(window, L"");
        return S_OK;
    }
    handleCall(window, text.get());
    // The very buffer the page sent, so lone surrogates come back as they went.
    (void)sender->PostWebMessageAsString(text.get());
    return S_OK;
}

} // namespace

ComPtr<ICoreWebView2WebMessageReceivedEventHandler> makeWebMessageHandler(Window& window) noexcept {
    return makeHandler<ICoreWebView2WebMessageReceivedEventHandler>(
        [&window](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
            return onWebMessage(window, sender, args);
        });
}

} // namespace qp::webview
