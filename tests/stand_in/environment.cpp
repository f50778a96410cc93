// ICoreWebView2Environment and the entry's common part: the caller's apartment and handler are
// checked here, then the chosen engine starts.
#include "tests/stand_in/browser_switches.hpp"
#include "tests/stand_in/dispatcher.hpp"
#include "tests/stand_in/runtime_objects.hpp"

#include <vector>

namespace stand_in {

namespace {

// The call is logged before the null check, so a null handler still leaves its line, and a
// non-null one is checked before the engine sees it. The engine's result becomes this method's
// result, and the parent window's state is logged after the engine ran, on success and on failure
// alike.
HRESULT STDMETHODCALLTYPE createController(Object* o, HWND parentWindow,
                                           ControllerHandler* handler) {
    return guarded([&] {
        logLine("Environment.CreateCoreWebView2Controller " + hwndText(parentWindow));
        if (handler == nullptr) {
            return E_POINTER;
        }
        checkHandler(handler, iidControllerCompletedHandler, "ControllerCompleted");
        HRESULT result =
            self<Environment>(o)->engine->createController(parentWindow, qp::ComPtr(handler));
        logLine("Window.State " + windowState(parentWindow));
        return result;
    });
}

// Both the live and the dead table use this pair, so handlers can still be added and removed on an
// environment whose browser is gone.
HRESULT STDMETHODCALLTYPE
addBrowserProcessExited(Object* o, ICoreWebView2BrowserProcessExitedEventHandler* handler,
                        EventRegistrationToken* token) {
    return self<Environment>(o)->browserProcessExited.add(handler, token);
}

HRESULT STDMETHODCALLTYPE removeBrowserProcessExited(Object* o, EventRegistrationToken token) {
    return self<Environment>(o)->browserProcessExited.remove(token);
}

// Built once, on the first environment, and shared by every live environment after it.
const Slot* environmentTable() {
    static const auto table = SlotTable<environmentInterface>::live()
                                  .set<&createController>("CreateCoreWebView2Controller")
                                  .set<&addBrowserProcessExited>("add_BrowserProcessExited")
                                  .set<&removeBrowserProcessExited>("remove_BrowserProcessExited");
    return table.data();
}

// An environment whose browser is gone still takes and drops its BrowserProcessExited handlers:
// that event is what it still has to raise.
const Slot* deadEnvironmentTable() {
    static const auto table = SlotTable<environmentInterface>::dead()
                                  .set<&addBrowserProcessExited>("add_BrowserProcessExited")
                                  .set<&removeBrowserProcessExited>("remove_BrowserProcessExited");
    return table.data();
}

// The environments that exist, each until its last reference goes.
std::vector<Environment*>& environments() {
    // Raw pointers that own nothing: the constructor adds each environment and its deleter erases
    // it, so the list holds only environments that still exist.
    static std::vector<Environment*> all;
    return all;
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
    // Any failure of the query is treated as COM never having been initialised on this thread.
    if (FAILED(CoGetApartmentType(&type, &qualifier))) {
        logLine("Thread.Apartment none");
        return CO_E_NOTINITIALIZED;
    }
    logLine(std::string("Thread.Apartment ") + apartmentName(type));
    // Only the two single-threaded kinds pass. Multithreaded, neutral and any other kind get
    // RPC_E_CHANGED_MODE.
    return type == APTTYPE_STA || type == APTTYPE_MAINSTA ? S_OK : RPC_E_CHANGED_MODE;
}

bool browserEngineChosen() {
    wchar_t value[16];
    // The length comes back without the terminator when the value fits, 0 when the variable is
    // unset, and the needed size (at least 17) when the value is 16 units or longer, so only a
    // value that fits is compared. The comparison is exact: "browser" gives 7 and matches,
    // "Browser" does not.
    DWORD length = GetEnvironmentVariableW(L"QP_ENGINE", value, 16);
    return length > 0 && length < 16 && std::wstring(value, length) == L"browser";
}

} // namespace

Environment::Environment(std::shared_ptr<Engine> owner)
    : object{environmentTable(), 1, &environmentInterface,
             [](Object* o) {
                 // Erased before the delete, so raiseBrowserProcessExited never walks to a freed
                 // environment.
                 std::erase(environments(), self<Environment>(o));
                 delete self<Environment>(o);
             }},
      engine(std::move(owner)) {
    object.deadVtable = deadEnvironmentTable();
    joinBrowser(object);
    environments().push_back(this);
}

void raiseBrowserProcessExited(const Engine& engine, COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind,
                               UINT32 processId) {
    logLine("Event.BrowserProcessExited " + std::to_string(kind) + " " + std::to_string(processId));
    // The matching environments are copied out first, because a handler that drops an
    // environment's last reference erases it from the list being walked. Only environments made by
    // this very engine are raised.
    std::vector<Ref<Environment>> raised;
    for (Environment* environment : environments()) {
        if (environment->engine.get() == &engine) {
            raised.emplace_back(environment);
        }
    }
    // One args object serves every handler of every environment raised.
    Ref<BrowserExitedArgs> args = make<BrowserExitedArgs>(kind, processId);
    for (const Ref<Environment>& environment : raised) {
        for (const auto& handler : environment->browserProcessExited.handlers()) {
            callHandler("BrowserProcessExited", handler, environment.as<ICoreWebView2Environment>(),
                        args.as<ICoreWebView2BrowserProcessExitedEventArgs>());
        }
    }
}

std::shared_ptr<Engine> makeEngine() {
    return browserEngineChosen() ? makeBrowserEngine() : makeScriptedEngine();
}

HRESULT startEnvironment(EnvironmentHandler* handler, const wchar_t* userDataFolder,
                         IUnknown* environmentOptions) noexcept {
    return guarded([&] {
        // The engine is made before any check, so the variable is read on every call, even one
        // that then fails. The apartment is checked before the handler, so a null handler on a
        // multithreaded thread gets RPC_E_CHANGED_MODE, not E_POINTER.
        std::shared_ptr<Engine> engine = makeEngine();
        if (HRESULT apartment = checkCallersApartment(); FAILED(apartment)) {
            return apartment;
        }
        if (handler == nullptr) {
            return E_POINTER;
        }
        checkHandler(handler, iidEnvironmentCompletedHandler, "EnvironmentCompleted");
        // A null folder reaches the engine as the empty string. The switches are read from the
        // options object here, before the engine starts.
        return engine->start(qp::ComPtr(handler),
                             userDataFolder == nullptr ? std::wstring() : userDataFolder,
                             readBrowserSwitches(environmentOptions));
    });
}

} // namespace stand_in
