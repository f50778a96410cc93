// Built as WebView2Loader.dll: the loader entry, placed beside the program under test.
#include "tests/stand_in/runtime_objects.hpp"

// Exported under this exact name with C linkage and the STDAPICALLTYPE convention, so the host
// finds it by name in the DLL.
extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
    // browserExecutableFolder appears only in the log; it is not passed to startEnvironment.
    stand_in::logLine("Loader.CreateCoreWebView2EnvironmentWithOptions " +
                      stand_in::quotedText(browserExecutableFolder) + " " +
                      stand_in::quotedText(userDataFolder) +
                      (environmentOptions == nullptr ? " null" : " nonnull"));
    // startEnvironment's result is returned unchanged.
    return stand_in::startEnvironment(environmentCreatedHandler, userDataFolder,
                                      environmentOptions);
}
