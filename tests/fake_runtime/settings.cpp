/*
 * Builds the fake settings object. Its table fills only the DevTools and default-context-menu
 * setters, and each setter logs its argument and returns the result that the current script
 * prescribes. The constructor gives the object that table plus a second one from deadTable, stored
 * as deadVtable, and then joins the browser.
 */
#include "tests/fake_runtime/objects.hpp"
#include "tests/fake_runtime/script.hpp"

namespace fake {

namespace {

HRESULT STDMETHODCALLTYPE putAreDevToolsEnabled(Object*, BOOL enabled) {
    logLine("Settings.put_AreDevToolsEnabled " + std::to_string(enabled));
    return currentScript().devToolsResult;
}

HRESULT STDMETHODCALLTYPE putAreDefaultContextMenusEnabled(Object*, BOOL enabled) {
    logLine("Settings.put_AreDefaultContextMenusEnabled " + std::to_string(enabled));
    return currentScript().contextMenusResult;
}

const Slot* settingsTable() {
    // The table is built once, on first use, so every Settings shares it and the returned pointer
    // stays valid.
    static const auto table = [] {
        auto t = baseTable<settingsInterface, 21>();
        t[12] = slot(&putAreDevToolsEnabled);
        t[14] = slot(&putAreDefaultContextMenusEnabled);
        return t;
    }();
    return table.data();
}

const Slot* deadSettingsTable() {
    static const auto table = deadTable<settingsInterface, 21>();
    return table.data();
}

} // namespace

Settings::Settings()
    : object{settingsTable(), 1, &settingsInterface, [](Object* o) {
                 delete self<Settings>(o);
             }} {
    object.deadVtable = deadSettingsTable();
    joinBrowser(object);
}

} // namespace fake
