/*
 * Fake of the WebView2 controller. Each call logs its name, and the Controller struct, reached
 * through self, holds the state between calls. The vtable is a fixed table of Slot entries filled
 * by method position. The constructor builds the controller's own webview and links it back
 * through webView->controller. The destroy callback clears that link before deleting, so event
 * code that reads it finds null rather than a freed controller. Close kills the controller, its
 * webview and their settings; after that, calls to the controller reach the dead table, where only
 * Close is kept.
 */
#include "tests/fake_runtime/objects.hpp"

namespace fake {

namespace {

HRESULT STDMETHODCALLTYPE getBounds(Object* o, RECT* bounds) {
    logLine("Controller.get_Bounds");
    if (bounds == nullptr) {
        return E_POINTER;
    }
    *bounds = self<Controller>(o)->bounds;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE putBounds(Object* o, RECT bounds) {
    logLine("Controller.put_Bounds " + rectText(bounds));
    self<Controller>(o)->bounds = bounds;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE moveFocus(Object*, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    logLine("Controller.MoveFocus " + std::to_string(reason));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE
addAcceleratorKeyPressed(Object* o, ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                         EventRegistrationToken* token) {
    // Each add hands out a fresh token from nextToken and stores the handler with its own
    // reference. Adding one handler twice gives two tokens, and it is called twice per key.
    return guarded([&] {
        logLine("Controller.add_AcceleratorKeyPressed");
        if (handler == nullptr || token == nullptr) {
            return E_POINTER;
        }
        checkHandler(handler, iidAcceleratorKeyPressedEventHandler, "AcceleratorKeyPressed");
        token->value = nextToken();
        self<Controller>(o)->acceleratorKeyPressed.entries.emplace_back(
            token->value, qp::ComPtr<ICoreWebView2AcceleratorKeyPressedEventHandler>(handler));
        return S_OK;
    });
}

// An unknown or already removed token matches nothing, and the call still gives S_OK.
HRESULT STDMETHODCALLTYPE removeAcceleratorKeyPressed(Object* o, EventRegistrationToken token) {
    logLine("Controller.remove_AcceleratorKeyPressed " + std::to_string(token.value));
    std::erase_if(self<Controller>(o)->acceleratorKeyPressed.entries,
                  [&](const auto& entry) { return entry.first == token.value; });
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getParentWindow(Object* o, HWND* parent) {
    logLine("Controller.get_ParentWindow");
    if (parent == nullptr) {
        return E_POINTER;
    }
    *parent = self<Controller>(o)->parent;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE notifyParentWindowPositionChanged(Object*) {
    logLine("Controller.NotifyParentWindowPositionChanged");
    return S_OK;
}

// Closing works on a live controller and on one whose browser process is gone; the controller
// and its webview are dead afterwards.
HRESULT STDMETHODCALLTYPE close(Object* o) {
    logLine("Controller.Close");
    Controller* controller = self<Controller>(o);
    kill(controller->object);
    kill(controller->webView->object);
    kill(controller->webView->settings->object);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getCoreWebView2(Object* o, ICoreWebView2** webView) {
    logLine("Controller.get_CoreWebView2");
    if (webView == nullptr) {
        return E_POINTER;
    }
    *webView = self<Controller>(o)->webView.handOut<ICoreWebView2>();
    return S_OK;
}

const Slot* controllerTable() {
    static const auto table = [] {
        // Indices are the method positions in the interface's vtable; slots not set here keep what
        // baseTable put there.
        auto t = baseTable<controllerInterface, 26>();
        t[5] = slot(&getBounds);
        t[6] = slot(&putBounds);
        t[12] = slot(&moveFocus);
        t[19] = slot(&addAcceleratorKeyPressed);
        t[20] = slot(&removeAcceleratorKeyPressed);
        t[21] = slot(&getParentWindow);
        t[23] = slot(&notifyParentWindowPositionChanged);
        t[24] = slot(&close);
        t[25] = slot(&getCoreWebView2);
        return t;
    }();
    return table.data();
}

const Slot* deadControllerTable() {
    static const auto table = [] {
        auto t = deadTable<controllerInterface, 26>();
        // Only Close is set over the dead defaults, so closing an already closed controller, or
        // one whose browser process is gone, still logs and succeeds.
        t[24] = slot(&close);
        return t;
    }();
    return table.data();
}

} // namespace

Controller::Controller(HWND parentWindow)
    : object{controllerTable(), 1, &controllerInterface,
             [](Object* o) {
                 Controller* controller = self<Controller>(o);
                 // Cleared first, so deliverAcceleratorKey sees no controller once this one is
                 // gone instead of reaching freed memory.
                 controller->webView->controller = nullptr;
                 delete controller;
             }},
      parent(parentWindow), webView(make<WebView>(parentWindow)) {
    // The back link lets accelerator keys, which are scripted against the webview, reach the
    // handlers registered on this controller.
    webView->controller = this;
    object.deadVtable = deadControllerTable();
    joinBrowser(object);
}

} // namespace fake
