// Built as EmbeddedBrowserWebView.dll: the runtime's entry, found through the registry.
#include "tests/stand_in/runtime_objects.hpp"

namespace {

// The full path of this copy of the DLL: tests install the stand-in in several folders.
std::wstring ownPath() {
    // FROM_ADDRESS finds the module that contains ownPath's own code, which is this DLL rather
    // than the host. UNCHANGED_REFCOUNT leaves the load count as it is, so nothing needs freeing.
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ownPath), &self)) {
        return {};
    }
    // A returned length of 4096 means the path was cut off, so it is treated as a failure and
    // yields an empty string.
    wchar_t path[4096];
    DWORD length = GetModuleFileNameW(self, path, 4096);
    return length == 0 || length >= 4096 ? std::wstring() : std::wstring(path, length);
}

} // namespace

// Logs the path of the copy that was loaded and this call's arguments, then hands off to
// startEnvironment, as the loader entry does.
extern "C" HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
    stand_in::logLine("StandIn.Module " + stand_in::quotedText(ownPath()));
    stand_in::logLine("Runtime.CreateWebViewEnvironmentWithOptionsInternal " +
                      std::string(checkRunningInstance ? "1 " : "0 ") +
                      std::to_string(runtimeType) + " " + stand_in::quotedText(userDataFolder) +
                      (environmentOptions == nullptr ? " null" : " nonnull"));
    return stand_in::startEnvironment(environmentCreatedHandler, userDataFolder,
                                      environmentOptions);
}
