#include "tests/stand_in/browser_switches.hpp"

#include "tests/stand_in/call_log.hpp"
#include "win/com_ptr.hpp"
#include "win/environment.hpp"
#include "win/module_path.hpp"
#include "win/path_syntax.hpp"
#include "win/registry.hpp"

#include <shellapi.h>

namespace stand_in {

// ICoreWebView2EnvironmentOptions, the host's object: the first of its methods, slot 3, gives
// the arguments as a string the caller frees with CoTaskMemFree. Not in an unnamed namespace: a
// compiler that sees every class of such a namespace and none implementing the method may drop
// the call as unreachable.
struct EnvironmentOptions : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
};

namespace {

constexpr IID iidEnvironmentOptions = {
    0x2FDE08A8, 0x1E9A, 0x4766, {0x8C, 0x05, 0x95, 0xA9, 0xCE, 0xB9, 0xD1, 0xC5}};

std::wstring optionsArguments(IUnknown* options) {
    if (options == nullptr) {
        return {};
    }
    qp::ComPtr<EnvironmentOptions> typed;
    if (FAILED(options->QueryInterface(iidEnvironmentOptions,
                                       reinterpret_cast<void**>(typed.put())))) {
        return {};
    }
    LPWSTR value = nullptr;
    if (FAILED(typed->get_AdditionalBrowserArguments(&value)) || value == nullptr) {
        return {};
    }
    std::wstring text = value;
    CoTaskMemFree(value);
    return text;
}

const wchar_t* const policyKey =
    L"Software\\Policies\\Microsoft\\Edge\\WebView2\\AdditionalBrowserArguments";

std::vector<qp::PolicyValue> policyValues(HKEY root, const std::wstring& exeFileName) {
    std::vector<qp::PolicyValue> values;
    for (std::wstring& name : qp::registryValueNames(root, policyKey, 0, [&](std::wstring_view n) {
             return qp::policyMatch(n, exeFileName) != qp::PolicyMatch::none;
         })) {
        qp::RegistryValue value = qp::readRegistryValue(root, policyKey, 0, name.c_str());
        values.push_back({std::move(name), std::move(value)});
    }
    return values;
}

// As Chromium reads a command line on Windows: CommandLineToArgvW after a program name.
std::vector<std::wstring> split(const std::wstring& text) {
    std::wstring line = L"browser.exe " + text;
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::wstring> arguments;
    if (words == nullptr) {
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        arguments.emplace_back(words[i]);
    }
    (void)LocalFree(words); // null on success
    return arguments;
}

} // namespace

SortedSwitches readBrowserSwitches(IUnknown* environmentOptions) {
    ArgumentSources sources;
    sources.exeFileName = std::wstring(qp::lastName(qp::runningExecutablePath()));
    sources.environment = qp::environmentVariable(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
    sources.policies[static_cast<std::size_t>(qp::Hive::machine)] =
        policyValues(HKEY_LOCAL_MACHINE, sources.exeFileName);
    sources.policies[static_cast<std::size_t>(qp::Hive::user)] =
        policyValues(HKEY_CURRENT_USER, sources.exeFileName);
    sources.options = optionsArguments(environmentOptions);
    ChosenArguments chosen = chooseBrowserArguments(sources);
    if (chosen.source == ChosenArguments::Source::none) {
        return {};
    }
    logLine(std::string("StandIn.BrowserArguments ") + sourceName(chosen.source) + " " +
            quotedText(chosen.text));
    SortedSwitches sorted = sortSwitches(split(chosen.text));
    for (const std::wstring& refused : sorted.refused) {
        logLine("StandIn.BrowserArgumentRefused " + quotedText(refused));
    }
    return sorted;
}

} // namespace stand_in
