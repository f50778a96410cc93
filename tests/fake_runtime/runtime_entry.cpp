// Built as EmbeddedBrowserWebView.dll: the runtime's entry, found through the registry.
#include "tests/fake_runtime/objects.hpp"

// C linkage keeps this entry point's name unmangled, so it can be found by name. It writes one log
// line with its arguments and leaves the rest to startEnvironment.
extern "C" HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
    // The flag is logged as 1 or 0 and the options only as null or nonnull. For example, true,
    // type 0 and non-null options log "1 0 ", then the quoted folder, then " nonnull".
    fake::logLine("Runtime.CreateWebViewEnvironmentWithOptionsInternal " +
                  std::string(checkRunningInstance ? "1 " : "0 ") + std::to_string(runtimeType) +
                  " " + fake::quotedText(userDataFolder) +
                  (environmentOptions == nullptr ? " null" : " nonnull"));
    // The returned HRESULT and the handler's outcome both come from startEnvironment. The folder
    // and options are only logged here and never passed on.
    return fake::startEnvironment(environmentCreatedHandler);
}
