// Both loaders as the program itself uses them, from a copy of QuarndelPro.exe in a folder of
// its own: the loader DLL beside it, else the runtime our own loader finds (channels, the
// WEBVIEW2_* environment variables and the WebView2 group policies, with the stand-in runtime
// installed in several version folders); and a loader DLL planted in the current directory or on
// PATH, which must never be loaded.
#include "tests/windows/support/program_copy.hpp"
#include "tests/windows/support/registry_fixtures.hpp"
#include "tests/windows/support/stand_in_log.hpp"
#include "tests/windows/support/stand_in_script.hpp"
#include "tests/windows/support/message_box.hpp"
#include "tests/windows/support/recorder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <sstream>
#include <variant>

namespace qp::test {
namespace {

using namespace std::chrono_literals;
// The limit for each wait on the launched program: log lines, windows, message boxes and its exit.
constexpr auto timeout = 30s;

class ProgramLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Registrations and policies are removed before each test as well as after it, so
        // leftovers from an earlier run cannot pick the runtime.
        removeRuntimeRegistrations();
        removeWebView2Policies();
        makeDirs(localAppData_);
    }
    void TearDown() override {
        // The program is killed first, so one still running after a failed assertion does not
        // outlive the test.
        process_.kill();
        removeRuntimeRegistrations();
        removeWebView2Policies();
    }

    void start(const EnvChanges& extra = {}, const std::wstring& workingDirectory = {}) {
        LaunchOptions options;
        options.env = files_.env();
        for (const auto& [name, value] : recorder_.env()) {
            options.env[name] = value;
        }
        options.env[L"LOCALAPPDATA"] = localAppData_;
        for (const auto& [name, value] : extra) {
            options.env[name] = value;
        }
        options.workingDirectory = workingDirectory;
        options.stderrFile = stderrFile_;
        process_ = launch(exe_, options);
    }

    // The diagnostic lines without their date and time.
    [[nodiscard]] std::vector<std::string> diagnostics() const {
        // Matches a four-digit year, month and day, the hour, minute and second, and a space;
        // lines without that prefix are kept whole.
        static const std::regex prefixed(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)$)");
        std::vector<std::string> texts;
        // A missing stderr file reads as empty and yields no lines.
        std::istringstream lines(readFileBytes(stderrFile_).value_or(""));
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            texts.push_back(std::regex_match(line, match, prefixed) ? match[1].str() : line);
        }
        return texts;
    }

    [[nodiscard]] std::wstring programFolder() const {
        // Everything before the last backslash of the copied program's full path.
        return exe_.substr(0, exe_.find_last_of(L'\\'));
    }
    [[nodiscard]] std::string dataDir() const {
        return quotedText(localAppData_ + L"\\QuarndelPro\\WebView2");
    }
    [[nodiscard]] std::vector<std::string> log() const { return readStandInLog(files_.log); }

    void expectRunningThenClose() {
        ASSERT_TRUE(waitForLogLine(files_.log, "WebView.Navigate", timeout));
        HWND window = waitForTopWindow(process_.id(), L"webview", timeout);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
        // Closing through WM_CLOSE must end the program with exit code 0.
        EXPECT_EQ(process_.waitExit(timeout), 0u);
    }

    // dir_ must come first: files_, exe_, localAppData_ and stderrFile_ are initialised from it in
    // declaration order.
    TempDir dir_;
    StandInFiles files_{dir_};
    RecorderFolder recorder_;
    std::wstring exe_ = programCopy(dir_);
    std::wstring localAppData_ = dir_ / L"Local";
    std::wstring stderrFile_ = dir_ / L"stderr.txt";
    Process process_;
};

TEST_F(ProgramLoaderTest, LoaderDllBesideTheProgramComesFirst) {
    placeStandInLoader(programFolder());
    RegisteredStandIn runtime; // there as well, but not needed
    start();
    expectRunningThenClose();
    // The loader beside the program is called exactly once, with the default data folder as its
    // second argument.
    EXPECT_EQ(logLinesStartingWith(log(), "Loader."),
              std::vector<std::string>{"Loader.CreateCoreWebView2EnvironmentWithOptions null " +
                                       dataDir() + " null"});
    // No runtime entry runs when the loader DLL is present, even though a runtime is registered.
    EXPECT_TRUE(logLinesStartingWith(log(), "Runtime.").empty());
}

TEST_F(ProgramLoaderTest, WithoutLoaderDllTheRegisteredRuntimeIsStarted) {
    RegisteredStandIn runtime;
    start();
    expectRunningThenClose();
    // Without the loader DLL, the program's own loader calls the registered runtime's internal
    // entry once, with runtime type 0 and the default data folder.
    EXPECT_EQ(logLinesStartingWith(log(), "Runtime."),
              std::vector<std::string>{"Runtime.CreateWebViewEnvironmentWithOptionsInternal 1 0 " +
                                       dataDir() + " null"});
    EXPECT_TRUE(logLinesStartingWith(log(), "Loader.").empty());
}

// ---- Which runtime our own loader starts, on machines set up as administrators and developers
// do. Texts may name the installed runtimes as {0}, {1}, ... and a spare folder as {data}.

using Scope = RegisteredStandIn::Scope;
using PolicyData = std::variant<std::wstring, DWORD>;

struct Installed {
    Scope scope;
    int channel;
    std::wstring version;
    // Install the files only, so a runtime can be found by folder but not by registration.
    bool registered = true; // false: the files only, as a fixed-version runtime
};

// One WebView2 policy value: the policy key name, the value name (the program's file name or "*"),
// and string data that may hold placeholders, or a DWORD.
struct Policy {
    HKEY root;
    std::wstring policy;
    std::wstring name;
    PolicyData data;
};

struct SearchCase {
    const char* name;
    std::vector<Installed> runtimes;
    EnvChanges env;
    std::vector<Policy> policies;
    // The cases show the channel numbers as diagnostics name them: 0 Stable, 1 Beta, 2 Dev, 3
    // Canary.
    int chosen;              // index into runtimes
    int runtimeType;         // what the runtime's entry gets
    std::wstring dataFolder; // empty: the program's own
    std::wstring diagnostic;
};

// Lets gtest print a failing case by its name instead of the struct's raw bytes.
void PrintTo(const SearchCase& c, std::ostream* out) {
    *out << c.name;
}

class ProgramRuntimeSearchTest : public ProgramLoaderTest,
                                 public ::testing::WithParamInterface<SearchCase> {
  protected:
    // For example, L"{1}\\" becomes the second installed runtime's version folder followed by a
    // backslash.
    std::wstring filled(std::wstring text) const {
        for (size_t i = 0; i < runtimes_.size(); ++i) {
            replaceAll(text, L"{" + std::to_wstring(i) + L"}", runtimes_[i]->versionFolder());
        }
        replaceAll(text, L"{data}", dir_ / L"Profile from settings");
        return text;
    }
    static void replaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
        for (size_t at = text.find(from); at != std::wstring::npos;
             at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
        }
    }

    std::vector<std::unique_ptr<RegisteredStandIn>> runtimes_;
};

TEST_P(ProgramRuntimeSearchTest, StartsTheRuntimeMicrosoftsLoaderWould) {
    const SearchCase& c = GetParam();
    // Runtimes are installed in case order, so that runtimes_[i] is both {i} in the texts and what
    // chosen indexes.
    for (const Installed& r : c.runtimes) {
        runtimes_.push_back(std::make_unique<RegisteredStandIn>(
            RegisteredStandIn::Options{r.scope, r.version, true, r.channel, r.registered}));
    }
    // The policies are kept alive until the end of the test body.
    std::vector<std::unique_ptr<ScopedPolicy>> policies;
    for (const Policy& p : c.policies) {
        if (const auto* text = std::get_if<std::wstring>(&p.data)) {
            policies.push_back(
                std::make_unique<ScopedPolicy>(p.root, p.policy, p.name, filled(*text)));
        } else {
            policies.push_back(
                std::make_unique<ScopedPolicy>(p.root, p.policy, p.name, std::get<DWORD>(p.data)));
        }
    }
    EnvChanges env;
    for (const auto& [name, value] : c.env) {
        // Every case sets a value rather than removing a variable, so value is dereferenced as it
        // stands.
        env[name] = filled(*value);
    }
    start(env);
    expectRunningThenClose();

    // An empty dataFolder means the program's default folder.
    std::string data = c.dataFolder.empty() ? dataDir() : quotedText(filled(c.dataFolder));
    // Exactly one StandIn.Module line, naming the chosen runtime's DLL.
    EXPECT_EQ(
        logLinesStartingWith(log(), "StandIn.Module"),
        std::vector<std::string>{"StandIn.Module " + quotedText(runtimes_[c.chosen]->dllPath())});
    EXPECT_EQ(logLinesStartingWith(log(), "Runtime."),
              std::vector<std::string>{"Runtime.CreateWebViewEnvironmentWithOptionsInternal 1 " +
                                       std::to_string(c.runtimeType) + " " + data + " null"});
    // Exactly one diagnostic line, with its placeholders filled.
    EXPECT_EQ(diagnostics(), std::vector<std::string>{narrow(filled(c.diagnostic))});
}

// Most cases use this version; the others are older or newer ones set against it.
const std::wstring current = L"131.0.2903.146";
const wchar_t* const browserFolder = L"BrowserExecutableFolder";
const wchar_t* const userDataFolder = L"UserDataFolder";

INSTANTIATE_TEST_SUITE_P(
    Settings, ProgramRuntimeSearchTest,
    ::testing::Values(
        SearchCase{"PerUserStableBeatsPerMachineBeta",
                   {{Scope::perMachine, 1, L"132.0.2957.11"}, {Scope::perUser, 0, current}},
                   {},
                   {},
                   1,
                   0,
                   {},
                   L"WebView2 Runtime: \"{1}\", channel Stable (per user)"},
        SearchCase{"BetaWhenNoStable",
                   {{Scope::perUser, 3, L"133.0.3000.0"}, {Scope::perMachine, 1, current}},
                   {},
                   {},
                   1,
                   0,
                   {},
                   L"WebView2 Runtime: \"{1}\", channel Beta (per machine)"},
        SearchCase{"BelowTheMinimumIsPassedOver",
                   {{Scope::perMachine, 0, L"86.0.615.99"}, {Scope::perUser, 2, L"86.0.616.0"}},
                   {},
                   {},
                   1,
                   0,
                   {},
                   L"WebView2 Runtime: \"{1}\", channel Dev (per user)"},
        SearchCase{"ChannelPreferenceFromEnvironment",
                   {{Scope::perUser, 0, current}, {Scope::perUser, 3, L"133.0.3000.0"}},
                   {{L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1"}},
                   {},
                   1,
                   0,
                   {},
                   L"WebView2 Runtime: \"{1}\", channel Canary (per user)"},
        SearchCase{"ChannelSearchKindFromPolicy",
                   {{Scope::perUser, 0, current}, {Scope::perMachine, 2, L"133.0.3000.0"}},
                   {},
                   {{HKEY_CURRENT_USER, L"ChannelSearchKind", L"QuarndelPro.exe", DWORD{1}}},
                   1,
                   0,
                   {},
                   L"WebView2 Runtime: \"{1}\", channel Dev (per machine)"},
        SearchCase{"ChannelListFromEnvironment",
                   {{Scope::perUser, 0, current},
                    {Scope::perUser, 1, current},
                    {Scope::perUser, 3, current}},
                   {{L"WEBVIEW2_RELEASE_CHANNELS", L"1,3"}},
                   {},
                   1,
                   0,
                   {},
                   L"WebView2 Runtime: \"{1}\", channel Beta (per user)"},
        SearchCase{"BrowserFolderFromEnvironment",
                   {{Scope::perMachine, 0, current}, {Scope::perUser, 0, L"85.0.0.0", false}},
                   {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"{1}\\"}},
                   {},
                   1,
                   1,
                   {},
                   L"WebView2 Runtime: \"{1}\", fixed version from "
                   L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"},
        SearchCase{"BrowserFolderFromPolicy",
                   {{Scope::perUser, 0, current}, {Scope::perUser, 0, L"Fixed", false}},
                   {},
                   {{HKEY_LOCAL_MACHINE, browserFolder, L"*", L"{1}"}},
                   1,
                   1,
                   {},
                   L"WebView2 Runtime: \"{1}\", fixed version from policy "
                   L"BrowserExecutableFolder (HKEY_LOCAL_MACHINE)"},
        SearchCase{"UserDataFolderFromEnvironment",
                   {{Scope::perUser, 0, current}},
                   {{L"WEBVIEW2_USER_DATA_FOLDER", L"{data}"}},
                   {{HKEY_LOCAL_MACHINE, userDataFolder, L"*", L"C:\\elsewhere"}},
                   0,
                   0,
                   L"{data}",
                   L"WebView2 Runtime: \"{0}\", channel Stable (per user); user data folder "
                   L"\"{data}\" from WEBVIEW2_USER_DATA_FOLDER"},
        SearchCase{"UserDataFolderFromPolicyInOtherLetterCase",
                   {{Scope::perMachine, 0, current}},
                   {},
                   {{HKEY_CURRENT_USER, userDataFolder, L"qUARNDELpRO.EXE", L"{data}"}},
                   0,
                   0,
                   L"{data}",
                   L"WebView2 Runtime: \"{0}\", channel Stable (per machine); user data folder "
                   L"\"{data}\" from policy UserDataFolder (HKEY_CURRENT_USER)"}),
    [](const auto& test) { return std::string(test.param.name); });

// A browser folder that holds no runtime is not found, even with a runtime registered: the
// program says the runtime is missing, and the diagnostic says why.
TEST_F(ProgramLoaderTest, BrowserFolderWithoutRuntimeHasNoFallBack) {
    // A runtime is registered, but the browser folder from the environment is empty; the program
    // must report it missing instead of falling back on the registered one.
    RegisteredStandIn registered;
    TempDir empty;
    start({{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", empty.path()}});
    HWND box = waitForMessageBox(process_.id(), timeout);
    ASSERT_NE(box, nullptr);
    // Cancelling the message box through a posted button command lets the program exit on its own.
    EXPECT_TRUE(PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0));
    EXPECT_EQ(process_.waitExit(timeout), 0u);
    EXPECT_FALSE(fileExists(files_.log)) << "a runtime was started";
    EXPECT_EQ(diagnostics(),
              (std::vector<std::string>{"WebView2 Runtime not found: \"" + narrow(empty.path()) +
                                            "\" from WEBVIEW2_BROWSER_EXECUTABLE_FOLDER holds no "
                                            "runtime",
                                        "Result: 80070002"}));
}

// The planted loader is tried once from the current directory and once from the front of PATH.
TEST_F(ProgramLoaderTest, LoaderDllInCurrentDirectoryOrOnPathIsNotLoaded) {
    TempDir planted;
    placeStandInLoader(planted.path());
    const struct {
        const char* where;
        EnvChanges env;
        std::wstring workingDirectory;
    } cases[] = {
        {"current directory", {}, planted.path()},
        {"PATH", {{L"PATH", planted.path() + L";" + *recorder_.env().at(L"PATH")}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // Each round launches a new process into process_; the previous one has already exited at
        // the end of the round before.
        start(c.env, c.workingDirectory);
        // No runtime is registered either: the program says it is missing.
        HWND box = waitForMessageBox(process_.id(), timeout);
        ASSERT_NE(box, nullptr);
        // This is checked while the box is still open, after the program has done all of its
        // startup lookups.
        EXPECT_FALSE(fileExists(files_.log)) << "the planted loader ran";
        EXPECT_TRUE(PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0));
        EXPECT_EQ(process_.waitExit(timeout), 0u);
    }
}

} // namespace
} // namespace qp::test
