#include "app/startup.hpp"

#include "product/identity.hpp"
#include "app/prompt.hpp"
#include "install/self_install.hpp"
#include "shell/webview_window.hpp"
#include "win/diagnostics.hpp"
#include "win/local_app_data.hpp"
#include "win/scope_exit.hpp"
#include "win/user32.hpp"

#include <objbase.h>

#include <string>

namespace qp {
namespace {

webview::Settings mainWindowSettings(std::wstring userDataFolder) {
    webview::Settings settings;
    settings.developerMode = false;
    settings.userDataFolder = std::move(userDataFolder);
    settings.keepFocus = true;
    settings.title = std::wstring(displayName);
    settings.width = windowWidth;
    settings.height = windowHeight;
    settings.iconResource = iconResourceId;
    settings.centre = true;
    settings.homeURL = std::wstring(homeURL);
    settings.runtimeMissing = &runtimeMissingPrompt;
    settings.cannotStart = &runtimeCannotStartPrompt;
    return settings;
}

// The Restart Manager closes the program when an update or a repair needs the files it uses (the
// WebView2 runtime's among them), and starts it again afterwards only if it registered. With no
// command line, as the program takes none; not after a crash or a hang, which the program's own
// recovery or the user handles; after an update and a restart of the PC, which is what this is
// for. Windows honours it only for a process that has run 60 seconds.
void registerForRestart() noexcept {
    // Unregistered, the program is simply not started again after an update; nothing to do.
    (void)RegisterApplicationRestart(nullptr, RESTART_NO_CRASH | RESTART_NO_HANG);
}

} // namespace

void initialiseCom() noexcept {
    HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(result)) {
        writeDiagnostic("Warning: CoInitializeEx call failed: E=", result);
    }
}

int main() {
    selfInstall();
    // Read again, not reused from the install step: each part reads the environment afresh.
    std::wstring data = dataDir(localAppData());

    webview::Created created = webview::create(mainWindowSettings(std::move(data)));
    switch (created.outcome) {
    case webview::BrowserStarted::runtimeMissing:
    case webview::BrowserStarted::tryAgain: // never from the first start
        // The empty window stays until the process ends, behind the prompt.
        runtimeMissingPrompt();
        return 0;
    case webview::BrowserStarted::cannotStart:
        // The runtime is there: the user is told what went wrong, not sent to reinstall it.
        runtimeCannotStartPrompt(created.why, created.failure);
        return 1;
    case webview::BrowserStarted::closed:
        // The user closed the window before the browser was ready: the runtime is there, so no
        // prompt; the window is gone already, so nothing to destroy.
        return 0;
    case webview::BrowserStarted::ready:
        break;
    }

    registerForRestart();
    webview::Window& window = *created.window;
    ScopeExit closeWindow([&window]() noexcept { webview::destroy(window); });
    // Maximised only now that the browser is ready: the user first sees the window centred.
    (void)showWindow(webview::handle(window), SW_SHOWMAXIMIZED);
    webview::navigate(window, std::wstring(homeURL));
    webview::run(window);
    return 0;
}

} // namespace qp
