#include "webview2/evergreen_loader.hpp"

#include "webview2/runtime_search.hpp"
#include "webview2/runtime_codes.hpp"
#include "win/diagnostics.hpp"
#include "win/dll_entry.hpp"
#include "win/environment.hpp"
#include "win/module_path.hpp"
#include "win/path_syntax.hpp"
#include "win/registry.hpp"

#include <string>

namespace qp {
namespace {

constexpr Channel channels[] = {Channel::stable, Channel::beta, Channel::dev, Channel::canary};
constexpr Setting settings[] = {Setting::browserExecutableFolder, Setting::userDataFolder,
                                Setting::releaseChannelPreference, Setting::channelSearchKind,
                                Setting::releaseChannels};

// The values of one policy key that apply to this program.
std::vector<PolicyValue> policyValues(HKEY root, const std::wstring& key,
                                      const std::wstring& exeFileName) {
    std::vector<PolicyValue> values;
    for (std::wstring& name : registryValueNames(root, key.c_str(), 0, [&](std::wstring_view n) {
             return policyMatch(n, exeFileName) != PolicyMatch::none;
         })) {
        RegistryValue value = readRegistryValue(root, key.c_str(), 0, name.c_str());
        values.push_back({std::move(name), std::move(value)});
    }
    return values;
}

// What the registry and the environment hold. The registrations per machine are read in the
// 32-bit view, where installers put them; policies are not redirected.
RuntimeSources readSources(PCWSTR userDataFolder) {
    RuntimeSources sources;
    sources.exeFileName = lastName(runningExecutablePath());
    if (userDataFolder != nullptr) {
        sources.callerDataFolder = userDataFolder;
    }
    for (Setting setting : settings) {
        sources.env(setting) = environmentVariable(settingNames(setting).environment);
        std::wstring key = policyKey(setting);
        sources.policy(setting, Hive::machine) =
            policyValues(HKEY_LOCAL_MACHINE, key, sources.exeFileName);
        sources.policy(setting, Hive::user) =
            policyValues(HKEY_CURRENT_USER, key, sources.exeFileName);
    }
    for (Channel channel : channels) {
        const std::wstring key = clientStateKey(channel);
        sources.registration(channel, Hive::machine) =
            readRegistryValue(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_32KEY, L"EBWebView");
        sources.registration(channel, Hive::user) =
            readRegistryValue(HKEY_CURRENT_USER, key.c_str(), 0, L"EBWebView");
    }
    return sources;
}

// The runtime's entry from its browser DLL, loaded by its full path (the DLL's own dependencies
// from beside it, then the system folder; never the search path). The runtime's objects live as
// long as the process, and so does the DLL.
CreateWebViewEnvironmentWithOptionsInternalFn runtimeEntry(const std::wstring& dll) {
    return pinnedEntry<CreateWebViewEnvironmentWithOptionsInternalFn>(
        dll.c_str(), LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32,
        "CreateWebViewEnvironmentWithOptionsInternal");
}

} // namespace

HRESULT STDAPICALLTYPE createEvergreenEnvironment(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*
        environmentCreatedHandler) noexcept {
    if (browserExecutableFolder != nullptr || environmentOptions != nullptr) {
        return E_INVALIDARG;
    }
    try {
        CreateWebViewEnvironmentWithOptionsInternalFn entry = nullptr;
        RuntimeChoice choice =
            chooseRuntime(readSources(userDataFolder), [&](const std::wstring& dll) {
                entry = runtimeEntry(dll);
                return entry != nullptr;
            });
        writeDiagnostic(diagnosticText(runtimeChoiceText(choice)));
        if (choice.outcome != RuntimeChoice::Outcome::found) {
            return runtimeNotFound;
        }
        return entry(true, choice.runtimeType,
                     choice.dataFolder ? choice.dataFolder->c_str() : nullptr, nullptr,
                     environmentCreatedHandler);
    } catch (...) {
        return E_OUTOFMEMORY; // the one exception reading and deciding can raise
    }
}

} // namespace qp
