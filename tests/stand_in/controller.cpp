// ICoreWebView2Controller: checks and logs each call, then hands it to the engine.
#include "tests/stand_in/runtime_objects.hpp"

namespace stand_in {

namespace {

Controller* controllerOf(Object* o) {
    return self<Controller>(o);
}

HRESULT STDMETHODCALLTYPE getIsVisible(Object* o, BOOL* isVisible) {
    logLine("Controller.get_IsVisible");
    if (isVisible == nullptr) {
        return E_POINTER;
    }
    *isVisible = controllerOf(o)->visible ? TRUE : FALSE;
    return S_OK;
}

// Any non-zero BOOL is TRUE, as for the runtime. A hidden page rests: the browser engine makes it
// hidden to its scripts and stops drawing it.
HRESULT STDMETHODCALLTYPE putIsVisible(Object* o, BOOL isVisible) {
    return guarded([&] {
        logLine("Controller.put_IsVisible " + std::to_string(isVisible));
        Controller* controller = controllerOf(o);
        const bool visible = isVisible != FALSE;
        // Only a change reaches the engine: put_IsVisible(TRUE) on a visible controller is logged
        // but not forwarded.
        if (controller->visible != visible) {
            controller->visible = visible;
            controller->engine->visibilityChanged(*controller);
        }
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE getBounds(Object* o, RECT* bounds) {
    logLine("Controller.get_Bounds");
    if (bounds == nullptr) {
        return E_POINTER;
    }
    *bounds = controllerOf(o)->bounds;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE putBounds(Object* o, RECT bounds) {
    return guarded([&] {
        logLine("Controller.put_Bounds " + rectText(bounds));
        Controller* controller = controllerOf(o);
        // The new rectangle is stored before the engine is told, so the engine reads it from the
        // controller. Unlike visibility, every call is forwarded, even when the bounds are
        // unchanged.
        controller->bounds = bounds;
        controller->engine->boundsChanged(*controller);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE moveFocus(Object* o, COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    return guarded([&] {
        logLine("Controller.MoveFocus " + std::to_string(reason));
        Controller* controller = controllerOf(o);
        controller->engine->moveFocus(*controller, reason);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE
addAcceleratorKeyPressed(Object* o, ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
                         EventRegistrationToken* token) {
    // Registration and its token are left to the controller's list of AcceleratorKeyPressed
    // handlers; neither this call nor its removal is logged here.
    return controllerOf(o)->acceleratorKeyPressed.add(handler, token);
}

HRESULT STDMETHODCALLTYPE removeAcceleratorKeyPressed(Object* o, EventRegistrationToken token) {
    return controllerOf(o)->acceleratorKeyPressed.remove(token);
}

HRESULT STDMETHODCALLTYPE getParentWindow(Object* o, HWND* parent) {
    logLine("Controller.get_ParentWindow");
    if (parent == nullptr) {
        return E_POINTER;
    }
    *parent = controllerOf(o)->parent;
    return S_OK;
}

// This call is only logged; the controller keeps no state about the parent's position.
HRESULT STDMETHODCALLTYPE notifyParentWindowPositionChanged(Object*) {
    logLine("Controller.NotifyParentWindowPositionChanged");
    return S_OK;
}

// Closing works on a live controller and on one whose browser process is gone; the controller
// and its webview are dead afterwards, and every event handler added to either is released.
HRESULT STDMETHODCALLTYPE close(Object* o) {
    return guarded([&] {
        logLine("Controller.Close");
        Controller* controller = controllerOf(o);
        // Each kill switches the object to its dead table, if it has one, and drops it from the
        // browser list, so a later killBrowser skips it. The three objects are killed before the
        // handlers are released, so any call made during that release reaches the dead tables,
        // where only Close and removals succeed.
        kill(controller->object);
        kill(controller->webView->object);
        kill(controller->webView->settings->object);
        WebView& webView = *controller->webView.get();
        controller->acceleratorKeyPressed.clear();
        webView.webMessageReceived.clear();
        webView.permissionRequested.clear();
        webView.webResourceRequested.clear();
        webView.navigationCompleted.clear();
        webView.processFailed.clear();
        // The engine is told again from the destroy function when the last reference goes, so one
        // controller can reach closed twice.
        controller->engine->closed(*controller);
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE getCoreWebView2(Object* o, ICoreWebView2** webView) {
    logLine("Controller.get_CoreWebView2");
    if (webView == nullptr) {
        return E_POINTER;
    }
    *webView = controllerOf(o)->webView.handOut<ICoreWebView2>();
    return S_OK;
}

const Slot* controllerTable() {
    // Built once, on first use. Each set wraps the method in OnOwnThread, so calls from another
    // thread fail with RPC_E_WRONG_THREAD. Slots that are not named keep the logging E_NOTIMPL
    // stub.
    static const auto table =
        SlotTable<controllerInterface>::live()
            .set<&getIsVisible>("get_IsVisible")
            .set<&putIsVisible>("put_IsVisible")
            .set<&getBounds>("get_Bounds")
            .set<&putBounds>("put_Bounds")
            .set<&moveFocus>("MoveFocus")
            .set<&addAcceleratorKeyPressed>("add_AcceleratorKeyPressed")
            .set<&removeAcceleratorKeyPressed>("remove_AcceleratorKeyPressed")
            .set<&getParentWindow>("get_ParentWindow")
            .set<&notifyParentWindowPositionChanged>("NotifyParentWindowPositionChanged")
            .set<&close>("Close")
            .set<&getCoreWebView2>("get_CoreWebView2");
    return table.data();
}

const Slot* deadControllerTable() {
    // Close stays live in the dead table, so a controller whose browser process is gone can still
    // be closed and have its handlers released.
    static const auto table = SlotTable<controllerInterface>::dead().set<&close>("Close");
    return table.data();
}

} // namespace

Controller::Controller(std::shared_ptr<Engine> owner, HWND parentWindow)
    : object{controllerTable(), 1, &controllerInterface,
             [](Object* o) {
                 Controller* controller = self<Controller>(o);
                 // The webview's back pointer is cleared first because the host may still hold the
                 // webview after the controller is gone.
                 controller->webView->controller = nullptr;
                 controller->engine->closed(*controller);
                 delete controller;
             }},
      engine(std::move(owner)), parent(parentWindow), webView(make<WebView>(engine, parentWindow)) {
    // These are set in the body, not the initializer: the webview needs this controller to exist
    // first. After that, joinBrowser lets killBrowser switch the controller to its dead table.
    webView->controller = this;
    object.deadVtable = deadControllerTable();
    joinBrowser(object);
}

} // namespace stand_in
