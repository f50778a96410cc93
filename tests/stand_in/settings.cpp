// ICoreWebView2Settings: the two settings the host sets, each recorded by the engine.
#include "tests/stand_in/runtime_objects.hpp"

namespace stand_in {

namespace {

// Any nonzero BOOL counts as enabled, because the value is compared with FALSE rather than TRUE;
// the HRESULT from the engine's setSetting is what the caller gets back.
HRESULT STDMETHODCALLTYPE putAreDevToolsEnabled(Object* o, BOOL enabled) {
    return guarded([&] {
        logLine("Settings.put_AreDevToolsEnabled " + std::to_string(enabled));
        return self<Settings>(o)->engine->setSetting(Setting::devTools, enabled != FALSE);
    });
}

HRESULT STDMETHODCALLTYPE putAreDefaultContextMenusEnabled(Object* o, BOOL enabled) {
    return guarded([&] {
        logLine("Settings.put_AreDefaultContextMenusEnabled " + std::to_string(enabled));
        return self<Settings>(o)->engine->setSetting(Setting::contextMenus, enabled != FALSE);
    });
}

// A function-local static, so the table is built once, on first use, and shared by every Settings
// object.
const Slot* settingsTable() {
    static const auto table =
        SlotTable<settingsInterface>::live()
            .set<&putAreDevToolsEnabled>("put_AreDevToolsEnabled")
            .set<&putAreDefaultContextMenusEnabled>("put_AreDefaultContextMenusEnabled");
    return table.data();
}

const Slot* deadSettingsTable() {
    static const auto table = SlotTable<settingsInterface>::dead();
    return table.data();
}

} // namespace

// The object starts with a count of 1, and its deleter goes back through self to delete the whole
// Settings.
Settings::Settings(std::shared_ptr<Engine> owner)
    : object{settingsTable(), 1, &settingsInterface,
             [](Object* o) {
                 delete self<Settings>(o);
             }},
      engine(std::move(owner)) {
    object.deadVtable = deadSettingsTable();
    joinBrowser(object);
}

} // namespace stand_in
