// The two loaders called directly in this process: which registered runtime the file-less loader
// picks, what it passes on, and what it does when there is none; that registry values of the
// wrong type or size are passed over; and that the loader DLL is never taken from the current
// directory or PATH.
#include "webview2/evergreen_loader.hpp"
#include "webview2/webview2_loader.hpp"

#include "tests/windows/support/webview_handlers.hpp"
#include "tests/windows/support/program_copy.hpp"
#include "tests/windows/support/registry_fixtures.hpp"
#include "tests/windows/support/stand_in_log.hpp"
#include "tests/windows/support/stand_in_script.hpp"
#include "tests/windows/support/recorder.hpp"
#include "win/com_ptr.hpp"

#include <gtest/gtest.h>

#include <cwctype>
#include <memory>

namespace qp::test {
namespace {

using Scope = RegisteredStandIn::Scope;

// The result the loader gives when no usable runtime is found.
constexpr HRESULT fileNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
// Upper bound, in milliseconds, for pumping messages while waiting for a completion handler.
constexpr DWORD waitMs = 10000;

// The Stable channel's registration key. The 64-bit-view test spells the same path out again.
constexpr wchar_t stableKey[] =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// The per-machine Stable registration, as any type and data.
void writeRawRegistration(DWORD type, const std::vector<BYTE>& data) {
    // The value is written through the 32-bit registry view. A failing ASSERT here only returns
    // from this helper, so the calling test carries on.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, stableKey, 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(
        RegSetValueExW(key, L"EBWebView", 0, type, data.data(), static_cast<DWORD>(data.size())),
        ERROR_SUCCESS);
    RegCloseKey(key);
}

// Does nothing when the key or the value is missing, so it can run after a test that stopped
// partway.
void deleteRawRegistration() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, stableKey, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, &key) ==
        ERROR_SUCCESS) {
        RegDeleteValueW(key, L"EBWebView");
        RegCloseKey(key);
    }
}

// This test program's file name.
std::wstring runningProgramName() {
    // The name is everything after the last backslash, in the letter case the module path reports.
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring full(path, length);
    return full.substr(full.find_last_of(L'\\') + 1);
}

struct Registration {
    Scope scope;
    const wchar_t* version;
    bool installDll;
    int channel = 0;
};

struct LookupCase {
    const char* name;
    std::vector<Registration> registrations;
    int chosen; // index into registrations, -1 for none
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const LookupCase& c, std::ostream* out) {
    *out << c.name;
}

// Each case starts with no runtime registrations and no WebView2 policies, so only the case's own
// registrations count. TearDown removes them again.
class EvergreenLookupTest : public ::testing::TestWithParam<LookupCase> {
  protected:
    void SetUp() override {
        removeRuntimeRegistrations();
        removeWebView2Policies();
    }
    void TearDown() override { removeRuntimeRegistrations(); }
    SingleThreadedApartment apartment_;
};

// runtimes[i] belongs to registrations[i], so whether the chosen index is right can be checked
// from which DLL ended up loaded.
TEST_P(EvergreenLookupTest, PicksTheFirstUsableRegistration) {
    const LookupCase& c = GetParam();
    TempDir dir;
    StandInFiles files(dir);
    ScopedEnvironment env(files.env());
    std::vector<std::unique_ptr<RegisteredStandIn>> runtimes;
    for (const auto& r : c.registrations) {
        runtimes.push_back(std::make_unique<RegisteredStandIn>(
            RegisteredStandIn::Options{r.scope, r.version, r.installDll, r.channel}));
    }

    ComPtr<ICoreWebView2Environment> environment;
    EnvironmentHandler handler([&](HRESULT result, ICoreWebView2Environment* created) {
        EXPECT_EQ(result, S_OK);
        environment = ComPtr<ICoreWebView2Environment>(created);
        return S_OK;
    });
    // No browser folder and no options are given, so the loader has to find the runtime on its
    // own.
    HRESULT result = createEvergreenEnvironment(nullptr, L"C:\\data", nullptr, &handler);
    if (c.chosen < 0) {
        EXPECT_EQ(result, fileNotFound);
        (void)pumpUntil([] { return false; }, 300); // a late call would show up here
        EXPECT_EQ(handler.calls(), 0);
        EXPECT_EQ(handler.refs(), 1);
        EXPECT_TRUE(readStandInLog(files.log).empty());
        return;
    }
    EXPECT_EQ(result, S_OK);
    EXPECT_EQ(logLinesStartingWith(readStandInLog(files.log), "Runtime."),
              std::vector<std::string>{
                  "Runtime.CreateWebViewEnvironmentWithOptionsInternal 1 0 \"C:\\\\data\" null"});
    // The handler is called later, through the message loop, so messages are pumped until its
    // single call arrives.
    EXPECT_TRUE(pumpUntil([&] { return handler.calls() == 1; }, waitMs));
    EXPECT_TRUE(environment);
    // Only the chosen runtime's DLL may be mapped; any other registration's DLL found loaded fails
    // its own line.
    for (size_t i = 0; i < runtimes.size(); ++i) {
        bool loaded = GetModuleHandleW(runtimes[i]->dllPath().c_str()) != nullptr;
        EXPECT_EQ(loaded, static_cast<int>(i) == c.chosen) << narrow(runtimes[i]->dllPath());
    }
}

// A four-part version. The cases expect a three-part name and a folder such as 'Application' to be
// passed over.
const wchar_t* const version = L"131.0.2903.146";

// Each instance is named after its case. In EachChannelsKeyIsRead, the expected pick is the
// per-user channel-2 registration, even though a per-machine channel-0 one with a DLL comes first
// in the list.
INSTANTIATE_TEST_SUITE_P(
    Registry, EvergreenLookupTest,
    ::testing::Values(
        LookupCase{"PerMachineBeforePerUser",
                   {{Scope::perUser, version, true}, {Scope::perMachine, L"130.0.1.2", true}},
                   1},
        LookupCase{"PerUserAlone", {{Scope::perUser, version, true}}, 0},
        LookupCase{"PerMachineAlone", {{Scope::perMachine, version, true}}, 0},
        LookupCase{"NotAVersionFolderIsSkipped",
                   {{Scope::perMachine, L"Application", true}, {Scope::perUser, version, true}},
                   1},
        LookupCase{"MissingDllIsSkipped",
                   {{Scope::perMachine, version, false}, {Scope::perUser, L"130.0.1.2", true}},
                   1},
        LookupCase{"OnlyAMissingDll", {{Scope::perUser, version, false}}, -1},
        LookupCase{"OnlyNotAVersion", {{Scope::perUser, L"131.0.2903", true}}, -1},
        LookupCase{"NothingRegistered", {}, -1},
        LookupCase{"PerUserStableBeatsPerMachineBeta",
                   {{Scope::perMachine, version, true, 1}, {Scope::perUser, version, true, 0}},
                   1},
        LookupCase{"EachChannelsKeyIsRead",
                   {{Scope::perMachine, L"86.0.615.99", true, 0},
                    {Scope::perMachine, version, false, 1},
                    {Scope::perUser, version, true, 3},
                    {Scope::perUser, version, true, 2}},
                   3},
        LookupCase{"CanaryAlone", {{Scope::perUser, version, true, 3}}, 0}),
    [](const auto& test) { return std::string(test.param.name); });

// The per-machine value in the 64-bit view is not where installers put it: not read.
TEST(EvergreenLoader, PerMachineValueIn64BitViewIsNotRead) {
    removeRuntimeRegistrations();
    RegisteredStandIn runtime; // per user: gives the files
    removeRuntimeRegistrations();
    const wchar_t key[] =
        L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    HKEY opened = nullptr;
    // KEY_WOW64_64KEY writes to the other registry view from the one writeRawRegistration uses.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0,
                              KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    const std::wstring& folder = runtime.versionFolder();
    ASSERT_EQ(RegSetValueExW(opened, L"EBWebView", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(folder.c_str()),
                             static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EnvironmentHandler handler([](auto, auto) { return S_OK; });
    HRESULT result = createEvergreenEnvironment(nullptr, L"C:\\data", nullptr, &handler);
    // The value is removed before the checks, so a failing EXPECT leaves nothing behind in the
    // hive.
    RegDeleteValueW(opened, L"EBWebView");
    RegCloseKey(opened);
    EXPECT_EQ(result, fileNotFound);
    EXPECT_EQ(handler.calls(), 0);
}

// Registrations and policies hold what anyone with access to the hive wrote: a value of another
// type, or longer than any path, counts as absent, and the next place is looked at.
TEST(EvergreenLoader, RegistryValuesOfOtherTypesOrSizesArePassedOver) {
    SingleThreadedApartment apartment;
    removeRuntimeRegistrations();
    removeWebView2Policies();
    // spare only provides a real runtime folder to write as wrongly typed values, and the test
    // expects it never to be chosen.
    RegisteredStandIn perUser;                                           // what must be chosen
    RegisteredStandIn spare({Scope::perUser, L"Fixed", true, 0, false}); // never
    const std::wstring& good = spare.versionFolder();
    // The 33000 extra characters make the value longer than a Windows path can be, even an
    // extended one of 32767 characters.
    const std::wstring tooLong = good + L"\\" + std::wstring(33000, L'a');
    // String data includes its terminating NUL. The odd-length REG_SZ cannot hold whole UTF-16
    // units.
    const struct {
        const char* what;
        DWORD type;
        std::vector<BYTE> data;
    } values[] = {
        {"REG_DWORD", REG_DWORD, {1, 0, 0, 0}},
        {"REG_EXPAND_SZ",
         REG_EXPAND_SZ,
         {reinterpret_cast<const BYTE*>(good.c_str()),
          reinterpret_cast<const BYTE*>(good.c_str() + good.size() + 1)}},
        {"REG_MULTI_SZ", REG_MULTI_SZ, {'C', 0, ':', 0, '\\', 0, 0, 0, 0, 0}},
        {"REG_BINARY", REG_BINARY, {0xFF, 0xFE, 0x00}},
        {"REG_SZ of an odd length", REG_SZ, {'C', 0, ':'}},
        {"REG_SZ longer than a path",
         REG_SZ,
         {reinterpret_cast<const BYTE*>(tooLong.c_str()),
          reinterpret_cast<const BYTE*>(tooLong.c_str() + tooLong.size() + 1)}},
    };
    TempDir dir;
    StandInFiles files(dir);
    ScopedEnvironment env(files.env());
    for (const auto& v : values) {
        SCOPED_TRACE(v.what);
        const DWORD bytes = static_cast<DWORD>(v.data.size());
        ScopedPolicy folder(HKEY_LOCAL_MACHINE, L"BrowserExecutableFolder", L"*", v.type,
                            v.data.data(), bytes);
        ScopedPolicy data(HKEY_CURRENT_USER, L"UserDataFolder", L"*", v.type, v.data.data(), bytes);
        ScopedPolicy channels(HKEY_LOCAL_MACHINE, L"ReleaseChannels", L"*", v.type, v.data.data(),
                              bytes);
        writeRawRegistration(v.type, v.data);
        EnvironmentHandler handler([](auto, auto) { return S_OK; });
        EXPECT_EQ(createEvergreenEnvironment(nullptr, L"C:\\data", nullptr, &handler), S_OK);
        // The log keeps growing across iterations, so back() reads the line this iteration wrote.
        EXPECT_EQ(logLinesStartingWith(readStandInLog(files.log), "StandIn.Module").back(),
                  "StandIn.Module " + quotedText(perUser.dllPath()));
        EXPECT_EQ(logLinesStartingWith(readStandInLog(files.log), "Runtime.").back(),
                  "Runtime.CreateWebViewEnvironmentWithOptionsInternal 1 0 \"C:\\\\data\" null");
        (void)pumpUntil([&] { return handler.calls() == 1; }, waitMs);
    }
    // The ScopedPolicy objects clean up after each iteration, but the raw registration is only
    // overwritten each time, so it is deleted once here.
    deleteRawRegistration();
    removeRuntimeRegistrations();
}

// The policies read are the ones named after this program, in any letter case, or "*"; a
// browser folder given in the environment is used alone, and one that is not a full path or
// holds no runtime gives "not found" although a runtime is registered.
TEST(EvergreenLoader, PoliciesAndEnvironmentOfThisProgram) {
    SingleThreadedApartment apartment;
    removeRuntimeRegistrations();
    removeWebView2Policies();
    RegisteredStandIn registered;
    RegisteredStandIn fixed({Scope::perUser, L"85.0.0.0", true, 0, false});
    TempDir dir;
    StandInFiles files(dir);
    ScopedEnvironment env(files.env());
    std::wstring self = runningProgramName();
    std::wstring otherCase;
    // Flips the case of every letter, so a policy keyed by otherCase matches only if program names
    // are compared without regard to case.
    for (wchar_t c : self) {
        otherCase += static_cast<wchar_t>(iswupper(c) ? towlower(c) : towupper(c));
    }
    {
        // The policy for another program must be ignored. The one under this program's name in
        // other case points the loader at fixed, and the UserDataFolder policy replaces C:\data in
        // the logged call.
        ScopedPolicy other(HKEY_LOCAL_MACHINE, L"BrowserExecutableFolder", L"Other.exe",
                           L"C:\\nowhere");
        ScopedPolicy mine(HKEY_CURRENT_USER, L"BrowserExecutableFolder", otherCase,
                          fixed.versionFolder());
        ScopedPolicy data(HKEY_LOCAL_MACHINE, L"UserDataFolder", L"*", L"D:\\profile");
        EnvironmentHandler handler([](auto, auto) { return S_OK; });
        EXPECT_EQ(createEvergreenEnvironment(nullptr, L"C:\\data", nullptr, &handler), S_OK);
        EXPECT_EQ(logLinesStartingWith(readStandInLog(files.log), "StandIn.Module").back(),
                  "StandIn.Module " + quotedText(fixed.dllPath()));
        EXPECT_EQ(logLinesStartingWith(readStandInLog(files.log), "Runtime.").back(),
                  "Runtime.CreateWebViewEnvironmentWithOptionsInternal 1 1 \"D:\\\\profile\" null");
        (void)pumpUntil([&] { return handler.calls() == 1; }, waitMs);
    }
    TempDir empty;
    // A relative path and an existing empty folder must both fail, with no fallback to the runtime
    // that is still registered.
    for (const std::wstring& folder : {std::wstring(L"Runtime\\85.0.0.0"), empty.path()}) {
        SCOPED_TRACE(narrow(folder));
        ScopedEnvironment browser({{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", folder}});
        EnvironmentHandler handler([](auto, auto) { return S_OK; });
        EXPECT_EQ(createEvergreenEnvironment(nullptr, L"C:\\data", nullptr, &handler),
                  fileNotFound);
        (void)pumpUntil([] { return false; }, 100);
        // The failure is immediate, so even after pumping the handler is never called.
        EXPECT_EQ(handler.calls(), 0);
    }
    removeRuntimeRegistrations();
}

TEST(EvergreenLoader, RefusesWhatItCannotHonour) {
    removeRuntimeRegistrations();
    RegisteredStandIn runtime;
    TempDir dir;
    StandInFiles files(dir);
    ScopedEnvironment env(files.env());
    EnvironmentHandler handler([](auto, auto) { return S_OK; });
    EnvironmentHandler options([](auto, auto) { return S_OK; }); // any object will do
    EXPECT_EQ(
        createEvergreenEnvironment(runtime.versionFolder().c_str(), L"C:\\data", nullptr, &handler),
        E_INVALIDARG);
    EXPECT_EQ(createEvergreenEnvironment(nullptr, L"C:\\data", &options, &handler), E_INVALIDARG);
    EXPECT_TRUE(readStandInLog(files.log).empty());
    EXPECT_EQ(handler.calls(), 0);
    removeRuntimeRegistrations();
}

TEST(EvergreenLoader, RuntimeResultIsReturnedUnchanged) {
    SingleThreadedApartment apartment;
    removeRuntimeRegistrations();
    RegisteredStandIn runtime;
    TempDir dir;
    StandInFiles files(dir);
    ScopedEnvironment env(files.env());
    files.script.entryResult(static_cast<HRESULT>(0x8007000E));
    EnvironmentHandler handler([](auto, auto) { return S_OK; });
    EXPECT_EQ(createEvergreenEnvironment(nullptr, L"C:\\data", nullptr, &handler),
              static_cast<HRESULT>(0x8007000E));
    removeRuntimeRegistrations();
}

// A loader DLL in the current directory or on PATH is somebody else's: the file-less loader is
// used instead, and the planted DLL is never mapped into the process.
TEST(WebView2Loader, PlantedLoaderDllIsNotLoaded) {
    // Another test in the same process may already have mapped a loader, which would make the
    // checks below meaningless.
    ASSERT_EQ(GetModuleHandleW(L"WebView2Loader.dll"), nullptr)
        << "a loader is already in this process; run this test on its own, as ctest does";
    TempDir planted;
    placeStandInLoader(planted.path());
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(planted.path().c_str()));
    // With the planted folder as the current directory, loading must still fall back to the
    // built-in createEvergreenEnvironment.
    CreateCoreWebView2EnvironmentWithOptionsFn fromCurrentDirectory = loadWebView2Loader();
    // The previous directory is restored before the checks, so a failing check does not leave the
    // process in the temporary folder.
    SetCurrentDirectoryW(previous);
    EXPECT_EQ(fromCurrentDirectory, &createEvergreenEnvironment);
    EXPECT_EQ(GetModuleHandleW(L"WebView2Loader.dll"), nullptr);

    // The planted folder goes first on PATH, where a plain search would find it before anything
    // else. ScopedEnvironment puts PATH back afterwards.
    std::wstring path = planted.path() + L";" + currentVariable(L"PATH").value_or(L"");
    ScopedEnvironment env({{L"PATH", path}});
    CreateCoreWebView2EnvironmentWithOptionsFn fromPath = loadWebView2Loader();
    EXPECT_EQ(fromPath, &createEvergreenEnvironment);
    EXPECT_EQ(GetModuleHandleW(L"WebView2Loader.dll"), nullptr);
}

} // namespace
} // namespace qp::test
