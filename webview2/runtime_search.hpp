// Which WebView2 Runtime to start and with which user data folder, decided the way Microsoft's
// loader decides it, so that the program works wherever other WebView2 programs do: the EdgeUpdate
// registrations of the four channels, the WEBVIEW2_* environment variables that developers set and
// the group policies under Software\Policies\Microsoft\Edge\WebView2 that administrators set.
// Pure: the Windows side only reads those places and loads the DLL; everything read is untrusted.
#pragma once

#include "win/registry_value.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

// In the default search order; the numbers 0 to 3 are the ones the settings use.
enum class Channel { stable, beta, dev, canary };
inline constexpr std::size_t channelCount = 4;

// Where a registration or a policy is: HKEY_LOCAL_MACHINE (registrations in its 32-bit view) or
// HKEY_CURRENT_USER.
enum class Hive { machine, user };
inline constexpr std::size_t hiveCount = 2;

// The settings, each an environment variable and a policy of the same meaning.
enum class Setting {
    browserExecutableFolder,
    userDataFolder,
    releaseChannelPreference,
    channelSearchKind,
    releaseChannels,
};
inline constexpr std::size_t settingCount = 5;

struct SettingNames {
    const wchar_t* environment; // WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, ...
    const wchar_t* policy;      // BrowserExecutableFolder, ...
};
[[nodiscard]] SettingNames settingNames(Setting setting) noexcept;

// Software\Policies\Microsoft\Edge\WebView2\<policy>
[[nodiscard]] std::wstring policyKey(Setting setting);

// Software\Microsoft\EdgeUpdate\ClientState\{...}: where the channel's installer registers it,
// in the value "EBWebView".
[[nodiscard]] std::wstring clientStateKey(Channel channel);

[[nodiscard]] const wchar_t* channelName(Channel channel) noexcept; // "Stable", ...

// A value under a policy key applies to this program when its name is the program's executable
// file name (in any letter case) or "*" (every program).
enum class PolicyMatch { none, everyProgram, thisProgram };
[[nodiscard]] PolicyMatch policyMatch(std::wstring_view valueName, std::wstring_view exeFileName);

struct PolicyValue {
    std::wstring name;
    RegistryValue value;
};

// Everything the decision reads.
struct RuntimeSources {
    std::wstring exeFileName;                     // of the running program, e.g. QuarndelPro.exe
    std::optional<std::wstring> callerDataFolder; // the user data folder the program passes
    std::array<std::wstring, settingCount> environment{}; // by Setting; empty counts as unset
    std::array<std::array<std::vector<PolicyValue>, hiveCount>, settingCount> policies{};
    std::array<std::array<RegistryValue, hiveCount>, channelCount> registrations{}; // EBWebView

    std::wstring& env(Setting s) { return environment[static_cast<std::size_t>(s)]; }
    std::vector<PolicyValue>& policy(Setting s, Hive h) {
        return policies[static_cast<std::size_t>(s)][static_cast<std::size_t>(h)];
    }
    RegistryValue& registration(Channel c, Hive h) {
        return registrations[static_cast<std::size_t>(c)][static_cast<std::size_t>(h)];
    }
};

// Where a setting's value came from.
struct SettingSource {
    enum class Kind { none, environment, policy };
    Kind kind = Kind::none;
    Hive hive = Hive::machine; // for a policy
    bool operator==(const SettingSource&) const = default;
};

struct RuntimeChoice {
    enum class Outcome {
        found,
        notRegistered,        // no usable registration in the channels searched
        folderNotAbsolute,    // the browser folder given is not a fully qualified path
        folderWithoutRuntime, // the browser folder given holds no runtime that loads
    };
    Outcome outcome = Outcome::notRegistered;
    std::wstring folder;  // the runtime's folder (as given, for a browser folder that failed)
    std::wstring dllPath; // found: the browser DLL that was loaded
    int runtimeType = 0;  // for the runtime's entry: 0 a registered runtime, 1 a browser folder
    std::optional<Channel> channel;         // found through a registration: its channel,
    Hive registration = Hive::machine;      // and where it was registered
    SettingSource folderSource;             // where the browser folder came from, if one was given
    std::optional<std::wstring> dataFolder; // for the runtime's entry (none: null)
    SettingSource dataFolderSource;         // none: the caller's folder
    std::vector<Channel> searched;          // the channels searched, in search order
};

// Loads the browser DLL at that full path and reports whether it could, keeping it loaded then.
using LoadBrowserDll = std::function<bool(const std::wstring&)>;

// Decides, trying the candidates in order with `load`. The rules:
// - A browser folder (WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, else the BrowserExecutableFolder policy)
//   is used alone: no registration is read, no minimum version applies, trailing separators are
//   dropped, runtime type 1. A folder that is not fully qualified or holds no runtime that loads
//   gives no runtime at all.
// - Otherwise the registrations, channel by channel (Stable, Beta, Dev, Canary; reversed when
//   the channel preference or the channel search kind is 1), per machine before per user within a
//   channel, only the channels in the release channel list when one is set; a registered folder
//   is usable when it is fully qualified, names a version of at least minimumRuntimeVersion and
//   its DLL loads. Runtime type 0.
// - The user data folder: WEBVIEW2_USER_DATA_FOLDER, else the UserDataFolder policy, else the
//   caller's. A value that is not fully qualified is passed over.
// - Precedence for every setting: the environment variable, then the policy in
//   HKEY_LOCAL_MACHINE, then in HKEY_CURRENT_USER; within a hive the value named after the
//   program before "*". A value of the wrong type, an empty one or one that is no valid setting
//   counts as unset and the next one is taken.
[[nodiscard]] RuntimeChoice chooseRuntime(const RuntimeSources& sources,
                                          const LoadBrowserDll& load);

// One line for a support engineer: the runtime folder and channel chosen or why there is none,
// and a user data folder that replaced the program's.
[[nodiscard]] std::wstring runtimeChoiceText(const RuntimeChoice& choice);

} // namespace qp
