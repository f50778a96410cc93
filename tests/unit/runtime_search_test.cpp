// The runtime decision on described machines: every rule and precedence of the channels, the
// minimum version, the channel settings, the browser folder and the user data folder, from the
// environment and from policy, and the values read from outside that are no valid setting.
#include "webview2/runtime_search.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace qp {
namespace {

using Outcome = RuntimeChoice::Outcome;
using Type = RegistryValue::Type;
using Load = std::function<bool(const std::wstring&)>;

// exe is the program's own file name, which policy value names are matched against. callerData is
// the user data folder the caller passes in, and it is expected back unchanged unless the
// environment or a policy sets another.
const std::wstring exe = L"QuarndelPro.exe";
const std::wstring callerData = L"C:\\Users\\u\\AppData\\Local\\QuarndelPro\\WebView2";

// text and number build a string or DWORD registry value; the field of the other type is left
// empty or zero.
RegistryValue text(std::wstring value) {
    return {Type::text, std::move(value), 0};
}
RegistryValue number(std::uint32_t value) {
    return {Type::number, {}, value};
}

// A registered folder of that channel and hive, its name the version.
std::wstring folder(Channel channel, Hive hive, const std::wstring& version) {
    // For example, folder(stable, machine, v131) gives "C:\StableM\131.0.2903.146". Each channel
    // and hive gets its own folder, and the last component is the version that folderVersion
    // reads.
    return std::wstring(L"C:\\") + channelName(channel) + (hive == Hive::machine ? L"M" : L"U") +
           L"\\" + version;
}

// Mirrors browserDllPath's layout, so the DLL paths the fake loader sees match the ones the
// expectations build.
std::wstring dllOf(const std::wstring& runtimeFolder) {
    return runtimeFolder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

// What one machine holds: registrations, environment, policies and the folders whose DLL loads.
struct Machine {
    // sources is everything chooseRuntime reads. loadable holds full DLL paths that the fake
    // loader reports as loading, compared as exact strings.
    RuntimeSources sources;
    std::set<std::wstring> loadable;
};
using Fact = std::function<void(Machine&)>;

const std::wstring v131 = L"131.0.2903.146";

// Registered, with a runtime in the folder.
Fact installed(Channel c, Hive h, const std::wstring& version = v131) {
    // installed both registers the versioned folder and makes its DLL load.
    return [=](Machine& m) {
        m.sources.registration(c, h) = text(folder(c, h, version));
        m.loadable.insert(dllOf(folder(c, h, version)));
    };
}
// Registered as given, with nothing that loads.
Fact registered(Channel c, Hive h, RegistryValue value) {
    // registered stores the value verbatim with no loadable DLL. It is used for missing DLLs,
    // relative paths, non-version names and non-string values.
    return [=](Machine& m) {
        m.sources.registration(c, h) = value;
    };
}
// runtimeIn makes a DLL load without registering anything. It is used for browser folders, and to
// show that a relative registration is refused even when its DLL would load.
Fact runtimeIn(const std::wstring& runtimeFolder) {
    return [=](Machine& m) {
        m.loadable.insert(dllOf(runtimeFolder));
    };
}
// env sets an environment value; an empty string is allowed, to show that empty counts as unset.
Fact env(Setting s, const std::wstring& value) {
    return [=](Machine& m) {
        m.sources.env(s) = value;
    };
}
// policy appends one value name and value under a setting and hive. Several entries may share a
// setting, and the cases push them in both orders, so the winner comes from precedence rather than
// insertion order.
Fact policy(Setting s, Hive h, const std::wstring& name, RegistryValue value) {
    return [=](Machine& m) {
        m.sources.policy(s, h).push_back({name, value});
    };
}
// noCallerData works only because decide applies the facts after setting the caller's default data
// folder.
Fact noCallerData() {
    return [](Machine& m) {
        m.sources.callerDataFolder.reset();
    };
}

// The defaults describe a successful registered choice in the machine hive that keeps the caller's
// data folder.
struct Expected {
    Outcome outcome = Outcome::found;
    std::wstring folder; // the runtime's folder (for the failures: as given)
    // runtimeType is 0 for a registered runtime and 1 for a browser folder. It is compared only
    // when the outcome is found.
    int runtimeType = 0;
    std::optional<Channel> channel;
    Hive hive = Hive::machine;
    std::optional<std::wstring> dataFolder = callerData;
};

// fromRegistration expects a registered choice: the given channel and hive, and the versioned
// folder that installed would create.
Expected fromRegistration(Channel c, Hive h, const std::wstring& version = v131) {
    return {Outcome::found, folder(c, h, version), 0, c, h};
}
// fixedVersion expects no channel, so the hive is left at its default and is never compared.
Expected fixedVersion(const std::wstring& runtimeFolder) {
    return {Outcome::found, runtimeFolder, 1, std::nullopt};
}
// With no arguments this is the notRegistered outcome with an empty folder. Browser-folder
// failures pass their outcome and the folder as given, and for any failure only the outcome,
// folder and channel are checked.
Expected notFound(Outcome outcome = Outcome::notRegistered, const std::wstring& given = {}) {
    return {outcome, given, outcome == Outcome::notRegistered ? 0 : 1, std::nullopt};
}
// withData overrides only the expected data folder; nullopt means no folder at all.
Expected withData(Expected expected, std::optional<std::wstring> dataFolder) {
    expected.dataFolder = std::move(dataFolder);
    return expected;
}

struct SearchCase {
    const char* name;
    std::vector<Fact> facts;
    Expected expected;
};

// gtest calls PrintTo to show a case by its name instead of dumping the struct's bytes.
void PrintTo(const SearchCase& c, std::ostream* out) {
    *out << c.name;
}

struct Decision {
    RuntimeChoice choice;
    std::vector<std::wstring> tried; // DLLs the decision asked to load, in order
};

// Every machine starts with exe and callerData, then the facts run in order, so a later fact can
// overwrite an earlier one. chooseRuntime calls the lambda for each DLL it wants to load; each
// path is recorded, and it loads only if it is in loadable.
Decision decide(const std::vector<Fact>& facts) {
    Machine machine;
    machine.sources.exeFileName = exe;
    machine.sources.callerDataFolder = callerData;
    for (const Fact& fact : facts) {
        fact(machine);
    }
    Decision run;
    // The lambda holds run and machine by reference; both outlive the call because it returns
    // before decide does.
    run.choice = chooseRuntime(machine.sources, [&](const std::wstring& dll) {
        run.tried.push_back(dll);
        return machine.loadable.contains(dll);
    });
    return run;
}

// Each non-ASCII character becomes '?', which keeps failure messages readable. Comparing narrowed
// texts therefore cannot tell non-ASCII characters apart, but every path in these cases is ASCII.
std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

class RuntimeSearchTest : public ::testing::TestWithParam<SearchCase> {};

// The outcome, folder and channel are always compared. The DLL path, runtime type and data folder
// are compared only on success, and the hive only when a channel is expected. SCOPED_TRACE
// attaches the actual choice's diagnostic text to every failure.
TEST_P(RuntimeSearchTest, ChoosesAsMicrosoftsLoaderDoes) {
    const SearchCase& c = GetParam();
    RuntimeChoice choice = decide(c.facts).choice;
    const Expected& e = c.expected;
    SCOPED_TRACE(narrow(runtimeChoiceText(choice)));
    EXPECT_EQ(choice.outcome, e.outcome);
    EXPECT_EQ(narrow(choice.folder), narrow(e.folder));
    EXPECT_EQ(choice.channel, e.channel);
    if (e.outcome == Outcome::found) {
        EXPECT_EQ(narrow(choice.dllPath), narrow(dllOf(e.folder)));
        EXPECT_EQ(choice.runtimeType, e.runtimeType);
        EXPECT_EQ(choice.dataFolder, e.dataFolder);
        if (e.channel) {
            EXPECT_EQ(choice.registration, e.hive);
        }
    }
}

using C = Channel;
using H = Hive;
using S = Setting;
// fixed is named as version 85, below the minimum, to show that browser folders skip the version
// check. otherFixed is not a version name at all and lies on another drive.
const std::wstring fixed = L"C:\\Fixed\\85.0.0.0";
const std::wstring otherFixed = L"D:\\Other runtime";

// The default order is Stable, Beta, Dev, Canary, with per-machine before per-user inside each
// channel. The channel outranks the hive, so per-user Stable beats per-machine Beta. A
// registration whose DLL does not load is skipped, and the search goes on to the next one.
INSTANTIATE_TEST_SUITE_P(
    Channels, RuntimeSearchTest,
    ::testing::Values(
        SearchCase{"StablePerMachine",
                   {installed(C::stable, H::machine)},
                   fromRegistration(C::stable, H::machine)},
        SearchCase{
            "StablePerUser", {installed(C::stable, H::user)}, fromRegistration(C::stable, H::user)},
        SearchCase{"PerMachineBeforePerUserWithinAChannel",
                   {installed(C::stable, H::user), installed(C::stable, H::machine)},
                   fromRegistration(C::stable, H::machine)},
        SearchCase{"PerUserStableBeatsPerMachineBeta",
                   {installed(C::beta, H::machine), installed(C::stable, H::user)},
                   fromRegistration(C::stable, H::user)},
        SearchCase{"BetaBeforeDevAndCanary",
                   {installed(C::canary, H::machine), installed(C::dev, H::machine),
                    installed(C::beta, H::user)},
                   fromRegistration(C::beta, H::user)},
        SearchCase{"DevBeforeCanary",
                   {installed(C::canary, H::machine), installed(C::dev, H::user)},
                   fromRegistration(C::dev, H::user)},
        SearchCase{
            "CanaryAlone", {installed(C::canary, H::user)}, fromRegistration(C::canary, H::user)},
        SearchCase{"NothingRegistered", {}, notFound()},
        SearchCase{"RegisteredButNoDllIsPassedOver",
                   {registered(C::stable, H::machine, text(folder(C::stable, H::machine, v131))),
                    installed(C::beta, H::user)},
                   fromRegistration(C::beta, H::user)},
        SearchCase{"OnlyRegistrationsWithoutDll",
                   {registered(C::stable, H::user, text(folder(C::stable, H::user, v131)))},
                   notFound()}),
    [](const auto& test) { return std::string(test.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Versions, RuntimeSearchTest,
    ::testing::Values(
        SearchCase{"BelowTheMinimumIsPassedOver",
                   {installed(C::stable, H::machine, L"86.0.615.99"),
                    installed(C::stable, H::user, L"85.9999.9999.9999"),
                    installed(C::beta, H::user, L"86.0.616.0")},
                   fromRegistration(C::beta, H::user, L"86.0.616.0")},
        SearchCase{"TheMinimumItselfIsUsable",
                   {installed(C::stable, H::machine, L"86.0.616.0")},
                   fromRegistration(C::stable, H::machine, L"86.0.616.0")},
        SearchCase{
            "AnOverflowingPartIsPassedOver",
            {installed(C::stable, H::machine, L"4294967296.0.0.0"), installed(C::stable, H::user)},
            fromRegistration(C::stable, H::user)},
        SearchCase{"NotAVersionFolderIsPassedOver",
                   {installed(C::stable, H::machine, L"Application"), installed(C::dev, H::user)},
                   fromRegistration(C::dev, H::user)},
        SearchCase{"ARelativeFolderIsPassedOver",
                   {registered(C::stable, H::machine, text(v131)), runtimeIn(v131),
                    installed(C::stable, H::user)},
                   fromRegistration(C::stable, H::user)},
        SearchCase{"ANonStringRegistrationIsPassedOver",
                   {registered(C::stable, H::machine, number(131)), installed(C::stable, H::user)},
                   fromRegistration(C::stable, H::user)}),
    [](const auto& test) { return std::string(test.param.name); });

// Either releaseChannelPreference or channelSearchKind set to 1 reverses the order to Canary, Dev,
// Beta, Stable, while keeping machine before user inside a channel. For each setting the
// environment wins over policy, even with "0". Invalid values ("yes", DWORD 2, " 1") are skipped
// for the next source. In InvalidPreferenceIsPassedOver, only the per-user "*" DWORD 1 is valid,
// so Canary wins.
INSTANTIATE_TEST_SUITE_P(
    ChannelSettings, RuntimeSearchTest,
    ::testing::Values(
        SearchCase{"EnvironmentPreferenceReverses",
                   {installed(C::stable, H::user), installed(C::beta, H::user),
                    installed(C::canary, H::user), env(S::releaseChannelPreference, L"1")},
                   fromRegistration(C::canary, H::user)},
        SearchCase{"EnvironmentSearchKindReverses",
                   {installed(C::stable, H::user), installed(C::dev, H::user),
                    env(S::channelSearchKind, L"1")},
                   fromRegistration(C::dev, H::user)},
        SearchCase{"ReversedStillPerMachineFirst",
                   {installed(C::canary, H::user), installed(C::canary, H::machine),
                    env(S::releaseChannelPreference, L"1")},
                   fromRegistration(C::canary, H::machine)},
        SearchCase{"ReversedReachesStableLast",
                   {installed(C::stable, H::machine), env(S::channelSearchKind, L"1")},
                   fromRegistration(C::stable, H::machine)},
        SearchCase{"PreferenceZeroKeepsTheOrder",
                   {installed(C::stable, H::user), installed(C::canary, H::user),
                    env(S::releaseChannelPreference, L"0")},
                   fromRegistration(C::stable, H::user)},
        SearchCase{"EitherSettingReverses",
                   {installed(C::stable, H::user), installed(C::canary, H::user),
                    env(S::releaseChannelPreference, L"0"), env(S::channelSearchKind, L"1")},
                   fromRegistration(C::canary, H::user)},
        SearchCase{"PolicyPreferenceAsDword",
                   {installed(C::stable, H::user), installed(C::canary, H::user),
                    policy(S::releaseChannelPreference, H::machine, L"*", number(1))},
                   fromRegistration(C::canary, H::user)},
        SearchCase{"PolicySearchKindAsString",
                   {installed(C::stable, H::user), installed(C::canary, H::user),
                    policy(S::channelSearchKind, H::user, exe, text(L"1"))},
                   fromRegistration(C::canary, H::user)},
        SearchCase{"EnvironmentZeroBeatsPolicyOne",
                   {installed(C::stable, H::user), installed(C::canary, H::user),
                    env(S::releaseChannelPreference, L"0"),
                    policy(S::releaseChannelPreference, H::machine, L"*", number(1))},
                   fromRegistration(C::stable, H::user)},
        SearchCase{"InvalidPreferenceIsPassedOver",
                   {installed(C::stable, H::user), installed(C::canary, H::user),
                    env(S::releaseChannelPreference, L"yes"),
                    policy(S::releaseChannelPreference, H::machine, exe, number(2)),
                    policy(S::releaseChannelPreference, H::machine, L"*", text(L" 1")),
                    policy(S::releaseChannelPreference, H::user, L"*", number(1))},
                   fromRegistration(C::canary, H::user)},
        SearchCase{"ChannelListLimitsTheSearch",
                   {installed(C::stable, H::user), installed(C::beta, H::user),
                    installed(C::canary, H::user), env(S::releaseChannels, L"1,3")},
                   fromRegistration(C::beta, H::user)},
        SearchCase{"ChannelListNamingOnlyMissingChannels",
                   {installed(C::stable, H::machine), installed(C::beta, H::user),
                    env(S::releaseChannels, L"2,3")},
                   notFound()},
        SearchCase{"ChannelListWithJunkKeepsItsChannels",
                   {installed(C::stable, H::user), installed(C::dev, H::user),
                    installed(C::canary, H::user), env(S::releaseChannels, L" 3 ,x,9,,-1,02, 2")},
                   fromRegistration(C::dev, H::user)},
        SearchCase{"ChannelListOfJunkOnlyIsUnset",
                   {installed(C::stable, H::user), env(S::releaseChannels, L"x,9,")},
                   fromRegistration(C::stable, H::user)},
        SearchCase{"ChannelListReversed",
                   {installed(C::stable, H::user), installed(C::beta, H::user),
                    installed(C::canary, H::user), env(S::releaseChannels, L"0,1"),
                    env(S::channelSearchKind, L"1")},
                   fromRegistration(C::beta, H::user)},
        SearchCase{"ChannelListFromPolicy",
                   {installed(C::stable, H::user), installed(C::canary, H::user),
                    policy(S::releaseChannels, H::machine, exe, text(L"3"))},
                   fromRegistration(C::canary, H::user)},
        SearchCase{"ChannelListAsDwordIsPassedOver",
                   {installed(C::stable, H::user), installed(C::canary, H::user),
                    policy(S::releaseChannels, H::machine, exe, number(3))},
                   fromRegistration(C::stable, H::user)}),
    [](const auto& test) { return std::string(test.param.name); });

// A browser-folder setting is the only place looked at. It has no version rule, a trailing
// backslash is dropped, and a missing DLL or relative path fails outright without falling back to
// registrations. Precedence is environment first (an empty value counts as unset), then policy in
// the order machine by own name, machine "*", user by own name, user "*". The own name matches in
// any letter case, while other programs, the name without ".exe" and an empty name never match.
// Non-string or empty values are skipped, and channel settings have no effect.
INSTANTIATE_TEST_SUITE_P(
    BrowserFolder, RuntimeSearchTest,
    ::testing::Values(
        SearchCase{"FromEnvironmentWithoutMinimumVersion",
                   {installed(C::stable, H::machine), runtimeIn(fixed),
                    env(S::browserExecutableFolder, fixed)},
                   fixedVersion(fixed)},
        SearchCase{"NameNeedNotBeAVersion",
                   {runtimeIn(otherFixed), env(S::browserExecutableFolder, otherFixed)},
                   fixedVersion(otherFixed)},
        SearchCase{"TrailingBackslashDropped",
                   {runtimeIn(fixed), env(S::browserExecutableFolder, fixed + L"\\")},
                   fixedVersion(fixed)},
        SearchCase{"WithoutDllNoFallBack",
                   {installed(C::stable, H::machine), env(S::browserExecutableFolder, fixed)},
                   notFound(Outcome::folderWithoutRuntime, fixed)},
        SearchCase{"RelativeFolderNoFallBack",
                   {installed(C::stable, H::machine), runtimeIn(L"Fixed"),
                    env(S::browserExecutableFolder, L"Fixed")},
                   notFound(Outcome::folderNotAbsolute, L"Fixed")},
        SearchCase{"EmptyEnvironmentValueIsUnset",
                   {installed(C::stable, H::machine), runtimeIn(fixed),
                    env(S::browserExecutableFolder, L""),
                    policy(S::browserExecutableFolder, H::user, L"*", text(fixed))},
                   fixedVersion(fixed)},
        SearchCase{"FromPolicy",
                   {installed(C::stable, H::machine), runtimeIn(fixed),
                    policy(S::browserExecutableFolder, H::user, exe, text(fixed))},
                   fixedVersion(fixed)},
        SearchCase{"EnvironmentBeatsPolicy",
                   {runtimeIn(fixed), runtimeIn(otherFixed),
                    env(S::browserExecutableFolder, otherFixed),
                    policy(S::browserExecutableFolder, H::machine, exe, text(fixed))},
                   fixedVersion(otherFixed)},
        SearchCase{"MachineBeatsUser",
                   {runtimeIn(fixed), runtimeIn(otherFixed),
                    policy(S::browserExecutableFolder, H::user, exe, text(otherFixed)),
                    policy(S::browserExecutableFolder, H::machine, L"*", text(fixed))},
                   fixedVersion(fixed)},
        SearchCase{"OwnNameBeatsStar",
                   {runtimeIn(fixed), runtimeIn(otherFixed),
                    policy(S::browserExecutableFolder, H::machine, L"*", text(otherFixed)),
                    policy(S::browserExecutableFolder, H::machine, exe, text(fixed))},
                   fixedVersion(fixed)},
        SearchCase{
            "OwnNameInOtherLetterCase",
            {runtimeIn(fixed), runtimeIn(otherFixed),
             policy(S::browserExecutableFolder, H::machine, L"*", text(otherFixed)),
             policy(S::browserExecutableFolder, H::machine, L"qUARNDELpRO.EXE", text(fixed))},
            fixedVersion(fixed)},
        SearchCase{"OtherProgramsPoliciesDoNotApply",
                   {installed(C::stable, H::user), runtimeIn(fixed),
                    policy(S::browserExecutableFolder, H::machine, L"Other.exe", text(fixed)),
                    policy(S::browserExecutableFolder, H::machine, L"QuarndelPro", text(fixed)),
                    policy(S::browserExecutableFolder, H::machine, L"", text(fixed))},
                   fromRegistration(C::stable, H::user)},
        SearchCase{"NonStringOrEmptyPolicyIsPassedOver",
                   {runtimeIn(fixed),
                    policy(S::browserExecutableFolder, H::machine, exe, number(1)),
                    policy(S::browserExecutableFolder, H::machine, L"*", text(L"")),
                    policy(S::browserExecutableFolder, H::user, L"*", text(fixed))},
                   fixedVersion(fixed)},
        SearchCase{"BeatsTheChannelSettings",
                   {runtimeIn(fixed), installed(C::canary, H::user), env(S::releaseChannels, L"3"),
                    env(S::releaseChannelPreference, L"1"), env(S::browserExecutableFolder, fixed)},
                   fixedVersion(fixed)}),
    [](const auto& test) { return std::string(test.param.name); });

// policyData is a UNC path, to show that a server share counts as a full path.
const std::wstring envData = L"D:\\Profiles\\from environment";
const std::wstring policyData = L"\\\\server\\profiles\\from policy";

// The data folder comes from the environment, then policy, then the caller; it is nullopt when
// none of them gives one. "profile" and the rooted but driveless "\profile" are both skipped as
// not full paths. The same rules apply when the runtime comes from a browser folder.
INSTANTIATE_TEST_SUITE_P(
    UserDataFolder, RuntimeSearchTest,
    ::testing::Values(SearchCase{"TheCallersWhenNothingIsSet",
                                 {installed(C::stable, H::user)},
                                 fromRegistration(C::stable, H::user)},
                      SearchCase{"NullWhenTheCallerPassesNone",
                                 {installed(C::stable, H::user), noCallerData()},
                                 withData(fromRegistration(C::stable, H::user), std::nullopt)},
                      SearchCase{"FromEnvironment",
                                 {installed(C::stable, H::user), env(S::userDataFolder, envData)},
                                 withData(fromRegistration(C::stable, H::user), envData)},
                      SearchCase{"FromPolicy",
                                 {installed(C::stable, H::user),
                                  policy(S::userDataFolder, H::user, L"*", text(policyData))},
                                 withData(fromRegistration(C::stable, H::user), policyData)},
                      SearchCase{"EnvironmentBeatsPolicy",
                                 {installed(C::stable, H::user), env(S::userDataFolder, envData),
                                  policy(S::userDataFolder, H::machine, exe, text(policyData))},
                                 withData(fromRegistration(C::stable, H::user), envData)},
                      SearchCase{"RelativeValuesArePassedOver",
                                 {installed(C::stable, H::user), env(S::userDataFolder, L"profile"),
                                  policy(S::userDataFolder, H::machine, exe, text(L"\\profile")),
                                  policy(S::userDataFolder, H::user, exe, text(policyData))},
                                 withData(fromRegistration(C::stable, H::user), policyData)},
                      SearchCase{"NonStringPolicyIsPassedOver",
                                 {installed(C::stable, H::user),
                                  policy(S::userDataFolder, H::machine, L"*", number(0))},
                                 fromRegistration(C::stable, H::user)},
                      SearchCase{"WithABrowserFolder",
                                 {runtimeIn(fixed), env(S::browserExecutableFolder, fixed),
                                  policy(S::userDataFolder, H::machine, L"*", text(policyData))},
                                 withData(fixedVersion(fixed), policyData)}),
    [](const auto& test) { return std::string(test.param.name); });

// A browser folder is the only place looked at: no registered DLL is even tried.
TEST(RuntimeSearch, ABrowserFolderTriesNothingElse) {
    // The stable registration would load, yet only the browser folder's DLL is tried, and only
    // once.
    Decision run =
        decide({installed(C::stable, H::machine), env(S::browserExecutableFolder, fixed)});
    EXPECT_EQ(run.tried, std::vector<std::wstring>{dllOf(fixed)});
}

// The registrations are tried in search order, each usable one until a DLL loads.
TEST(RuntimeSearch, RegistrationsAreTriedInSearchOrder) {
    Decision run = decide({registered(C::dev, H::user, text(folder(C::dev, H::user, v131))),
                           registered(C::stable, H::user, text(folder(C::stable, H::user, v131))),
                           registered(C::stable, H::machine, text(L"C:\\old\\80.0.0.0")),
                           installed(C::canary, H::machine)});
    EXPECT_EQ(run.tried, (std::vector<std::wstring>{dllOf(folder(C::stable, H::user, v131)),
                                                    dllOf(folder(C::dev, H::user, v131)),
                                                    dllOf(folder(C::canary, H::machine, v131))}));
    EXPECT_EQ(run.choice.channel, C::canary);
}

TEST(RuntimeSearch, PolicyValueNamesMatchTheProgramInAnyLetterCaseOrStar) {
    // "*" matches every program, and the program's exact file name matches this program in any
    // letter case. The bare name without ".exe", "**" and the empty name match nothing.
    EXPECT_EQ(policyMatch(L"*", exe), PolicyMatch::everyProgram);
    EXPECT_EQ(policyMatch(L"QuarndelPro.exe", exe), PolicyMatch::thisProgram);
    EXPECT_EQ(policyMatch(L"quarndelpro.EXE", exe), PolicyMatch::thisProgram);
    // The literal is split because "\x00C9D" would read the D as one more hex digit. The É and é
    // pair shows that case folding reaches beyond ASCII.
    EXPECT_EQ(policyMatch(L"\x00C9"
                          L"DIT.exe",
                          L"\x00E9"
                          L"dit.exe"),
              PolicyMatch::thisProgram);
    EXPECT_EQ(policyMatch(L"QuarndelPro", exe), PolicyMatch::none);
    EXPECT_EQ(policyMatch(L"**", exe), PolicyMatch::none);
    EXPECT_EQ(policyMatch(L"", exe), PolicyMatch::none);
    EXPECT_EQ(policyMatch(L"", L""), PolicyMatch::none); // no name of our own: only "*" applies
}

// A success names the folder, then either the channel with "per user" or "per machine", or the
// policy or variable and its hive key for a browser folder. A data folder is mentioned only when a
// setting supplied it, so the caller's own folder adds nothing. A failure lists the channels in
// the order actually searched, reversed or restricted, or names the browser folder, its source and
// why it failed.
TEST(RuntimeSearch, TheDiagnosticNamesFolderAndChannelOrWhyThereIsNone) {
    const struct {
        std::vector<Fact> facts;
        std::wstring text;
    } cases[] = {
        {{installed(C::beta, H::user)},
         L"WebView2 Runtime: \"C:\\BetaU\\131.0.2903.146\", channel Beta (per user)"},
        {{installed(C::stable, H::machine), env(S::userDataFolder, envData)},
         L"WebView2 Runtime: \"C:\\StableM\\131.0.2903.146\", channel Stable (per machine); "
         L"user data folder \"D:\\Profiles\\from environment\" from WEBVIEW2_USER_DATA_FOLDER"},
        {{runtimeIn(fixed), policy(S::browserExecutableFolder, H::machine, L"*", text(fixed))},
         L"WebView2 Runtime: \"C:\\Fixed\\85.0.0.0\", fixed version from policy "
         L"BrowserExecutableFolder (HKEY_LOCAL_MACHINE)"},
        {{env(S::channelSearchKind, L"1")},
         L"WebView2 Runtime not found: no usable registration in channels Canary, Dev, Beta, "
         L"Stable"},
        {{env(S::releaseChannels, L"2")},
         L"WebView2 Runtime not found: no usable registration in channels Dev"},
        {{env(S::browserExecutableFolder, fixed)},
         L"WebView2 Runtime not found: \"C:\\Fixed\\85.0.0.0\" from "
         L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER holds no runtime"},
        {{policy(S::browserExecutableFolder, H::user, exe, text(L"Fixed"))},
         L"WebView2 Runtime not found: \"Fixed\" from policy BrowserExecutableFolder "
         L"(HKEY_CURRENT_USER) is not a full path"},
    };
    // Both sides are narrowed so that a mismatch prints as readable text.
    for (const auto& c : cases) {
        EXPECT_EQ(narrow(runtimeChoiceText(decide(c.facts).choice)), narrow(c.text));
    }
}

} // namespace
} // namespace qp
