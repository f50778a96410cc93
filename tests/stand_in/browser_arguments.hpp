// The switches the runtime adds to its browser process's command line: the first of
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, the AdditionalBrowserArguments policy and the
// environment options' AdditionalBrowserArguments, read when an environment is created; and which
// of them the stand-in's browser may take. Pure: the Windows side reads those places and splits
// the text as Chromium does on Windows (CommandLineToArgvW).
#pragma once

#include "webview2/runtime_search.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace stand_in {

// Everything the choice reads. Empty texts count as unset.
struct ArgumentSources {
    std::wstring exeFileName; // of the running program, e.g. QuarndelPro.exe
    std::wstring environment; // WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS
    // Software\Policies\Microsoft\Edge\WebView2\AdditionalBrowserArguments, by qp::Hive.
    std::array<std::vector<qp::PolicyValue>, qp::hiveCount> policies{};
    std::wstring options; // ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments
};

struct ChosenArguments {
    enum class Source { none, environment, machinePolicy, userPolicy, options };
    Source source = Source::none;
    std::wstring text;
};

// One text wins whole, none is merged: the environment variable, then the policy (the machine's
// before the user's, within a hive the value named after the program before "*"; a value that
// is not a non-empty string is passed over), then the options.
[[nodiscard]] ChosenArguments chooseBrowserArguments(const ArgumentSources& sources);

// "environment", "policy-machine", "policy-user", "options" or "none", for the log.
[[nodiscard]] const char* sourceName(ChosenArguments::Source source) noexcept;

struct SortedSwitches {
    std::vector<std::wstring> passed;  // for the browser, in the caller's order
    std::vector<std::wstring> refused; // the stand-in's own switches, and words that are no switch
    std::optional<unsigned> debuggingPort; // of --remote-debugging-port=N, 1 to 65535
};

// Sorts the split arguments. A switch starts with "--", "-" or "/" and its name (compared
// without regard to letter case) runs up to "=". Refused: the switches the stand-in must own
// (headless mode, the profile folder, its own debugging connection), "--" alone and any word
// that is no switch (a browser would open it as a page).
[[nodiscard]] SortedSwitches sortSwitches(const std::vector<std::wstring>& arguments);

} // namespace stand_in
