/*
 * Decides which WebView2 runtime to start and which user data folder to pass, using only a
 * RuntimeSources snapshot and a caller-supplied DLL-loading callback. resolve looks up each
 * setting in the environment and then in the policy values of each hive, returning the first valid
 * value together with its source. chooseRuntime applies the user data folder setting first. A
 * browser folder setting then takes over the search alone; without one, chooseRegistration walks
 * the channel registrations. runtimeChoiceText turns the resulting RuntimeChoice into one
 * diagnostic line.
 */
#include "webview2/runtime_search.hpp"

#include "webview2/runtime_folder.hpp"
#include "win/casefold.hpp"
#include "win/path_syntax.hpp"

namespace qp {
namespace {

// Turns a Setting, Hive, Channel or digit into an index, because RuntimeSources keeps its arrays
// in enumerator order.
constexpr std::size_t index(auto value) noexcept {
    return static_cast<std::size_t>(value);
}

// Machine comes before user, both for policy precedence and for registrations within one channel.
constexpr Hive hives[] = {Hive::machine, Hive::user};

// A setting's value, of whatever kind that setting takes.
template <class T>
struct Found {
    // The source is kept so the diagnostic line can name where a folder came from.
    T value;
    SettingSource source;
};

// The first valid value in precedence order: the environment, then each hive's policy values,
// the one named after the program before "*". `fromText` and `fromValue` give none for a value
// that is no valid setting.
template <class T, class FromText, class FromValue>
std::optional<Found<T>> resolve(const RuntimeSources& sources, Setting setting, FromText fromText,
                                FromValue fromValue) {
    // An empty variable counts as unset. A non-empty variable that fails to parse also falls
    // through to the policies rather than ending the search.
    const std::wstring& env = sources.environment[index(setting)];
    if (!env.empty()) {
        if (std::optional<T> value = fromText(env)) {
            return Found<T>{std::move(*value), {SettingSource::Kind::environment, Hive::machine}};
        }
    }
    // The hive loop is outermost. So if HKLM has "*" = A and HKCU has "app.exe" = B, A wins: the
    // machine hive's "*" outranks the user hive's exact name.
    for (Hive hive : hives) {
        const auto& values = sources.policies[index(setting)][index(hive)];
        for (PolicyMatch wanted : {PolicyMatch::thisProgram, PolicyMatch::everyProgram}) {
            for (const PolicyValue& policy : values) {
                // Each hive's list is scanned twice, once for the program's own name and once for
                // "*". Names matching neither kind are skipped.
                if (policyMatch(policy.name, sources.exeFileName) != wanted) {
                    continue;
                }
                // An invalid value is passed over and the next candidate is tried.
                if (std::optional<T> value = fromValue(policy.value)) {
                    return Found<T>{std::move(*value), {SettingSource::Kind::policy, hive}};
                }
            }
        }
    }
    return std::nullopt;
}

template <class T, class FromText>
std::optional<Found<T>> resolveText(const RuntimeSources& sources, Setting setting,
                                    FromText fromText) {
    // Policy values of these settings count only as non-empty REG text. They are then parsed
    // exactly as the environment text is, so a DWORD is never a valid value here.
    return resolve<T>(sources, setting, fromText,
                      [&](const RegistryValue& value) -> std::optional<T> {
                          if (value.type != RegistryValue::Type::text || value.text.empty()) {
                              return std::nullopt;
                          }
                          return fromText(value.text);
                      });
}

// Any text is accepted, even a relative path. chooseBrowserFolder then reports a relative path as
// folderNotAbsolute instead of silently falling back to registrations.
std::optional<std::wstring> anyText(const std::wstring& text) {
    return text;
}

// A relative user data folder is no valid setting, so resolve moves on to the next source.
std::optional<std::wstring> absoluteFolder(const std::wstring& text) {
    return isAbsolutePath(text) ? std::optional(text) : std::nullopt;
}

// "0" or "1" as text, or the DWORD 0 or 1.
std::optional<bool> flagFromText(const std::wstring& text) {
    if (text == L"1") {
        return true;
    }
    if (text == L"0") {
        return false;
    }
    return std::nullopt;
}

std::optional<bool> flagFromValue(const RegistryValue& value) {
    // A DWORD counts only when it is 0 or 1; a DWORD of 2 is not a flag. Text is accepted only as
    // exactly "0" or "1".
    if (value.type == RegistryValue::Type::number && value.number <= 1) {
        return value.number == 1;
    }
    if (value.type == RegistryValue::Type::text) {
        return flagFromText(value.text);
    }
    return std::nullopt;
}

// Only spaces and tabs are trimmed around list entries.
bool isBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// A comma-separated list of channel numbers, spaces around each allowed. Entries that are no
// channel number are passed over; a list without a single channel is no setting at all.
std::optional<std::array<bool, channelCount>> channelList(const std::wstring& text) {
    // For example, " 0, 2 ,x" lists Stable and Dev. "x,5" and the empty string list nothing and
    // give none, so the setting counts as unset.
    std::array<bool, channelCount> listed{};
    bool any = false;
    std::wstring_view rest = text;
    while (true) {
        size_t comma = rest.find(L',');
        std::wstring_view entry = rest.substr(0, comma);
        while (!entry.empty() && isBlank(entry.front())) {
            entry.remove_prefix(1);
        }
        while (!entry.empty() && isBlank(entry.back())) {
            entry.remove_suffix(1);
        }
        // Only a single digit from 0 to 3 is an entry; "01" or "4" are skipped.
        if (entry.size() == 1 && entry[0] >= L'0' && entry[0] <= L'3') {
            // The digit is used directly as the channel's index.
            listed[index(entry[0] - L'0')] = true;
            any = true;
        }
        if (comma == std::wstring_view::npos) {
            break;
        }
        // A trailing comma leaves one empty final entry, which is skipped.
        rest.remove_prefix(comma + 1);
    }
    return any ? std::optional(listed) : std::nullopt;
}

bool isUsableRegistration(const RegistryValue& value) {
    if (value.type != RegistryValue::Type::text || !isAbsolutePath(value.text)) {
        return false;
    }
    std::optional<RuntimeVersion> version = folderVersion(value.text);
    return version && *version >= minimumRuntimeVersion;
}

// A browser folder given by a setting, used alone: no registration is read and no minimum version
// applies.
void chooseBrowserFolder(std::wstring folder, const LoadBrowserDll& load, RuntimeChoice& choice) {
    // Any browser folder setting makes runtimeType 1, which the loader hands to the runtime's
    // entry. This holds even when the outcome is a failure.
    choice.runtimeType = 1;
    if (!isAbsolutePath(folder)) {
        // The relative text is kept as given for the diagnostic, and load is never called.
        choice.folder = std::move(folder);
        choice.outcome = RuntimeChoice::Outcome::folderNotAbsolute;
        return;
    }
    // Trimming keeps "C:\rt\" from producing a doubled separator in the DLL path.
    choice.folder = withoutTrailingSeparators(folder);
    std::wstring dll = browserDllPath(choice.folder);
    // A failed load is final: registrations are not searched as a fallback.
    if (!load(dll)) {
        choice.outcome = RuntimeChoice::Outcome::folderWithoutRuntime;
        return;
    }
    choice.dllPath = std::move(dll);
    choice.outcome = RuntimeChoice::Outcome::found;
}

// The first usable registration whose DLL loads, in the channels and the order the settings ask
// for, per machine before per user within a channel.
void chooseRegistration(const RuntimeSources& sources, const LoadBrowserDll& load,
                        RuntimeChoice& choice) {
    auto preference =
        resolve<bool>(sources, Setting::releaseChannelPreference, flagFromText, flagFromValue);
    auto searchKind =
        resolve<bool>(sources, Setting::channelSearchKind, flagFromText, flagFromValue);
    // Either flag set to 1 reverses the order to Canary first. With ReleaseChannels "0,3" and
    // ChannelSearchKind 1, Canary is tried, then Stable.
    bool reversed = (preference && preference->value) || (searchKind && searchKind->value);
    // All four channels are searched unless a valid ReleaseChannels list narrows them.
    std::array<bool, channelCount> listed{true, true, true, true};
    if (auto list = resolveText<std::array<bool, channelCount>>(sources, Setting::releaseChannels,
                                                                channelList)) {
        listed = list->value;
    }
    for (std::size_t step = 0; step < channelCount; ++step) {
        // When reversed, step 0 maps to channel 3, Canary.
        auto channel = static_cast<Channel>(reversed ? channelCount - 1 - step : step);
        if (!listed[index(channel)]) {
            continue;
        }
        // Channels are recorded in search order, even those with no registration, for the
        // notRegistered text. Because channelList requires at least one entry, this list is never
        // empty.
        choice.searched.push_back(channel);
        for (Hive hive : hives) {
            // An unusable registration, or one whose DLL fails to load, moves on to the user hive
            // and then to the next channel.
            const RegistryValue& value = sources.registrations[index(channel)][index(hive)];
            if (!isUsableRegistration(value)) {
                continue;
            }
            std::wstring dll = browserDllPath(value.text);
            if (!load(dll)) {
                continue;
            }
            choice.outcome = RuntimeChoice::Outcome::found;
            choice.folder = value.text;
            choice.dllPath = std::move(dll);
            choice.channel = channel;
            choice.registration = hive;
            return;
        }
    }
    // Reached only when every searched channel and hive has failed.
    choice.outcome = RuntimeChoice::Outcome::notRegistered;
}

} // namespace

// Gives the environment variable name and the last component of the policy key. The final return
// covers a value outside the enumeration.
SettingNames settingNames(Setting setting) noexcept {
    switch (setting) {
    case Setting::browserExecutableFolder:
        return {L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"BrowserExecutableFolder"};
    case Setting::userDataFolder:
        return {L"WEBVIEW2_USER_DATA_FOLDER", L"UserDataFolder"};
    case Setting::releaseChannelPreference:
        return {L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"ReleaseChannelPreference"};
    case Setting::channelSearchKind:
        return {L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"ChannelSearchKind"};
    case Setting::releaseChannels:
        return {L"WEBVIEW2_RELEASE_CHANNELS", L"ReleaseChannels"};
    }
    return {L"", L""};
}

// Each setting has its own policy key. The value names inside it are program file names or "*", as
// policyMatch decides.
std::wstring policyKey(Setting setting) {
    return std::wstring(L"Software\\Policies\\Microsoft\\Edge\\WebView2\\") +
           settingNames(setting).policy;
}

// Per channel, in the order of Channel: its name, and its EdgeUpdate application id.
constexpr struct {
    const wchar_t* name;
    const wchar_t* id;
} channelFacts[] = {{L"Stable", L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
                    {L"Beta", L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"},
                    {L"Dev", L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"},
                    {L"Canary", L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}"}};
static_assert(std::size(channelFacts) == channelCount);

// The channel's EdgeUpdate ClientState key; the loader reads its EBWebView value as the registered
// folder.
std::wstring clientStateKey(Channel channel) {
    return std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") +
           channelFacts[index(channel)].id;
}

const wchar_t* channelName(Channel channel) noexcept {
    return channelFacts[index(channel)].name;
}

// "*" must match exactly. Any other name matches the executable's file name after case folding, so
// "App.EXE" matches "app.exe". An empty name never matches.
PolicyMatch policyMatch(std::wstring_view valueName, std::wstring_view exeFileName) {
    if (valueName == L"*") {
        return PolicyMatch::everyProgram;
    }
    if (!valueName.empty() && foldCase(valueName) == foldCase(exeFileName)) {
        return PolicyMatch::thisProgram;
    }
    return PolicyMatch::none;
}

RuntimeChoice chooseRuntime(const RuntimeSources& sources, const LoadBrowserDll& load) {
    RuntimeChoice choice;
    // The caller's folder is the default. A valid setting replaces it and records its source,
    // which the diagnostic line relies on.
    choice.dataFolder = sources.callerDataFolder;
    if (auto data = resolveText<std::wstring>(sources, Setting::userDataFolder, absoluteFolder)) {
        choice.dataFolder = std::move(data->value);
        choice.dataFolderSource = data->source;
    }
    // A browser folder setting, if present, rules out the registration search entirely.
    if (auto folder =
            resolveText<std::wstring>(sources, Setting::browserExecutableFolder, anyText)) {
        choice.folderSource = folder->source;
        chooseBrowserFolder(std::move(folder->value), load, choice);
    } else {
        chooseRegistration(sources, load, choice);
    }
    return choice;
}

namespace {

// An environment source is named by its variable; a policy is named by its value name and its
// hive.
std::wstring sourceText(Setting setting, const SettingSource& source) {
    SettingNames names = settingNames(setting);
    if (source.kind == SettingSource::Kind::environment) {
        return names.environment;
    }
    return std::wstring(L"policy ") + names.policy +
           (source.hive == Hive::machine ? L" (HKEY_LOCAL_MACHINE)" : L" (HKEY_CURRENT_USER)");
}

} // namespace

std::wstring runtimeChoiceText(const RuntimeChoice& choice) {
    std::wstring text;
    const std::wstring folder = L"\"" + choice.folder + L"\"";
    // Used only by the outcomes that come from a browser folder setting.
    const std::wstring given = sourceText(Setting::browserExecutableFolder, choice.folderSource);
    switch (choice.outcome) {
    case RuntimeChoice::Outcome::found:
        text = L"WebView2 Runtime: " + folder;
        // Only chooseRegistration sets a channel, so the absence of one marks a runtime taken from
        // a folder setting.
        if (choice.channel) {
            text += std::wstring(L", channel ") + channelName(*choice.channel) +
                    (choice.registration == Hive::machine ? L" (per machine)" : L" (per user)");
        } else {
            text += L", fixed version from " + given;
        }
        break;
    case RuntimeChoice::Outcome::notRegistered:
        text = L"WebView2 Runtime not found: no usable registration in channels";
        for (size_t i = 0; i < choice.searched.size(); ++i) {
            text += (i == 0 ? L" " : L", ") + std::wstring(channelName(choice.searched[i]));
        }
        break;
    case RuntimeChoice::Outcome::folderNotAbsolute:
        text =
            L"WebView2 Runtime not found: " + folder + L" from " + given + L" is not a full path";
        break;
    case RuntimeChoice::Outcome::folderWithoutRuntime:
        text = L"WebView2 Runtime not found: " + folder + L" from " + given + L" holds no runtime";
        break;
    }
    // A data folder passed by the caller is not reported; only one taken from a setting is.
    if (choice.dataFolderSource.kind != SettingSource::Kind::none && choice.dataFolder) {
        text += L"; user data folder \"" + *choice.dataFolder + L"\" from " +
                sourceText(Setting::userDataFolder, choice.dataFolderSource);
    }
    return text;
}

} // namespace qp
