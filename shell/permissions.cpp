#include "shell/permissions.hpp"

#include "shell/com_handler.hpp"
#include "shell/home_origin.hpp"
#include "win/unique_resource.hpp"

namespace qp::webview {
namespace {

// The policy's grants are for the web application only: any page can end up in this window (a
// link, a redirect), and a grant such as clipboard read must not go to whoever asks. Requests
// from other origins, and kinds the policy doesn't name, are left to WebView2 (it asks the user).
COREWEBVIEW2_PERMISSION_STATE decide(const Window& window,
                                     ICoreWebView2PermissionRequestedEventArgs& args) noexcept {
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    if (FAILED(args.get_PermissionKind(&kind))) {
        return COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    }
    auto entry = window.permissions.find(kind);
    if (entry == window.permissions.end()) {
        return COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    }
    CoTaskString uri;
    if (FAILED(args.get_Uri(uri.put())) || uri.get() == nullptr ||
        !isHomeOrigin(uri.get(), window.homeURL)) {
        return COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    }
    return entry->second;
}

} // namespace

ComPtr<ICoreWebView2PermissionRequestedEventHandler>
makePermissionHandler(Window& window) noexcept {
    return makeHandler<ICoreWebView2PermissionRequestedEventHandler>(
        [&window](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) noexcept {
            if (args == nullptr) {
                return E_INVALIDARG;
            }
            return args->put_State(decide(window, *args));
        });
}

} // namespace qp::webview
