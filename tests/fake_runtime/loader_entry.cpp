// Built as WebView2Loader.dll: the loader entry, placed beside the program under test.
#include "tests/fake_runtime/runtime_objects.hpp"

// Logs each folder quoted, with null printed as null, and only whether options were given, not
// what they hold. It then leaves the rest to startEnvironment, whose HRESULT is this entry's
// result.
extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
    fake::logLine("Loader.CreateCoreWebView2EnvironmentWithOptions " +
                  fake::quotedText(browserExecutableFolder) + " " +
                  fake::quotedText(userDataFolder) +
                  (environmentOptions == nullptr ? " null" : " nonnull"));
    return fake::startEnvironment(environmentCreatedHandler, userDataFolder);
}
