/*
 * Fake of the WebView2 environment and of the entry that creates it. startEnvironment reads the
 * test's script and fails the way the real runtime does for a caller outside a single-threaded
 * apartment. It then returns either a scripted entry result, or S_OK with a completion posted for
 * later. Each completion, for the environment and for a controller, uses a result armed by a
 * scripted event when there is one, else the script's default, and runs after the script's delay.
 * A failed result reaches the handler with a null object.
 */
#include "tests/fake_runtime/dispatcher.hpp"
#include "tests/fake_runtime/objects.hpp"
#include "tests/fake_runtime/script.hpp"

namespace fake {

namespace {

using ControllerHandler = ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
using EnvironmentHandler = ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

HRESULT STDMETHODCALLTYPE createController(Object*, HWND parentWindow, ControllerHandler* handler) {
    return guarded([&] {
        logLine("Environment.CreateCoreWebView2Controller " + hwndText(parentWindow));
        if (handler == nullptr) {
            return E_POINTER;
        }
        checkHandler(handler, iidControllerCompletedHandler, "ControllerCompleted");
        // The posted task outlives this call, so it holds its own reference to the handler.
        qp::ComPtr<ControllerHandler> keep(handler);
        const Script& script = currentScript();
        HRESULT result = takeNext(nextResults().controller).value_or(script.controllerResult);
        postAfter(script.controllerDelayMs, [keep, parentWindow, result] {
            if (FAILED(result)) {
                (void)keep->Invoke(result, nullptr);
                return;
            }
            // A success makes a new controller, and with it a new webview, for the window passed
            // in.
            Ref<Controller> controller = make<Controller>(parentWindow);
            (void)keep->Invoke(S_OK, controller.as<ICoreWebView2Controller>());
        });
        logLine("Window.State " + windowState(parentWindow));
        return S_OK;
    });
}

const Slot* environmentTable() {
    static const auto table = [] {
        auto t = baseTable<environmentInterface, 8>();
        t[3] = slot(&createController);
        return t;
    }();
    return table.data();
}

const char* apartmentName(APTTYPE type) {
    switch (type) {
    case APTTYPE_STA:
        return "sta";
    case APTTYPE_MAINSTA:
        return "mainsta";
    case APTTYPE_MTA:
        return "mta";
    case APTTYPE_NA:
        return "na";
    default:
        return "other";
    }
}

// The real runtime works only for a caller in a single-threaded apartment: it fails the entry
// with RPC_E_CHANGED_MODE for a multithreaded (or neutral) one, and with CO_E_NOTINITIALIZED
// where COM was never initialised on the thread. Logged as Thread.Apartment <name>|none.
HRESULT checkCallersApartment() {
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    if (FAILED(CoGetApartmentType(&type, &qualifier))) {
        logLine("Thread.Apartment none");
        return CO_E_NOTINITIALIZED;
    }
    logLine(std::string("Thread.Apartment ") + apartmentName(type));
    // Example: a thread that called CoInitializeEx with COINIT_MULTITHREADED gets APTTYPE_MTA,
    // logs Thread.Apartment mta and fails with RPC_E_CHANGED_MODE.
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA ? S_OK : RPC_E_CHANGED_MODE;
}

const Slot* deadEnvironmentTable() {
    // Nothing is set over the dead defaults, unlike the controller, which keeps Close.
    static const auto table = deadTable<environmentInterface, 8>();
    return table.data();
}

} // namespace

Environment::Environment()
    : object{environmentTable(), 1, &environmentInterface, [](Object* o) {
                 delete self<Environment>(o);
             }} {
    object.deadVtable = deadEnvironmentTable();
    joinBrowser(object);
}

HRESULT startEnvironment(EnvironmentHandler* handler) noexcept {
    return guarded([&] {
        // The script is read first, so it is current even when the apartment check then fails the
        // entry.
        setCurrentScript(readScript());
        // The apartment is checked before the handler, so a multithreaded caller with a null
        // handler gets RPC_E_CHANGED_MODE, not E_POINTER.
        if (HRESULT apartment = checkCallersApartment(); FAILED(apartment)) {
            return apartment;
        }
        if (handler == nullptr) {
            return E_POINTER;
        }
        checkHandler(handler, iidEnvironmentCompletedHandler, "EnvironmentCompleted");
        const Script& script = currentScript();
        std::optional<HRESULT> entryResult = takeNext(nextResults().entry);
        if (!entryResult) {
            entryResult = script.entryResult;
        }
        // Any entry result, armed or scripted, ends the call here with that code: no dispatcher
        // starts and the handler is never called.
        if (entryResult) {
            return *entryResult;
        }
        // E_FAIL when startDispatcher reports failure; nothing has been posted yet at this point.
        if (!startDispatcher()) {
            return E_FAIL;
        }
        qp::ComPtr<EnvironmentHandler> keep(handler);
        if (script.deliverDelayedOnWindowDestroy) {
            deliverDelayedOnWindowDestroy();
        }
        HRESULT result = takeNext(nextResults().environment).value_or(script.environmentResult);
        postAfter(script.environmentDelayMs, [keep, result] {
            if (FAILED(result)) {
                (void)keep->Invoke(result, nullptr);
                return;
            }
            Ref<Environment> environment = make<Environment>();
            (void)keep->Invoke(S_OK, environment.as<ICoreWebView2Environment>());
        });
        return S_OK;
    });
}

} // namespace fake
