// Both loaders as the program itself uses them, from a copy of QuarndelPro.exe in a folder of
// its own: the loader DLL beside it, else the registered runtime; and a loader DLL planted in the
// current directory or on PATH, which must never be loaded.
#include "tests/windows/support/fake_runtime.hpp"
#include "tests/windows/support/message_box.hpp"
#include "tests/windows/support/recorder.hpp"

#include <gtest/gtest.h>

namespace qp::test {
namespace {

using namespace std::chrono_literals;
constexpr auto timeout = 30s;

class ProgramLoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        removeRuntimeRegistrations();
        makeDirs(localAppData_);
    }
    void TearDown() override {
        process_.kill();
        removeRuntimeRegistrations();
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
        process_ = launch(exe_, options);
    }

    [[nodiscard]] std::wstring programFolder() const {
        return exe_.substr(0, exe_.find_last_of(L'\\'));
    }
    [[nodiscard]] std::string dataDir() const {
        return quotedText(localAppData_ + L"\\QuarndelPro\\WebView2");
    }
    [[nodiscard]] std::vector<std::string> log() const { return readFakeLog(files_.log); }

    void expectRunningThenClose() {
        ASSERT_TRUE(waitForLogLine(files_.log, "WebView.Navigate", timeout));
        HWND window = waitForTopWindow(process_.id(), L"webview", timeout);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
        EXPECT_EQ(process_.waitExit(timeout), 0u);
    }

    TempDir dir_;
    FakeFiles files_{dir_};
    RecorderFolder recorder_;
    std::wstring exe_ = programCopy(dir_);
    std::wstring localAppData_ = dir_ / L"Local";
    Process process_;
};

TEST_F(ProgramLoaderTest, LoaderDllBesideTheProgramComesFirst) {
    placeFakeLoader(programFolder());
    RegisteredFakeRuntime runtime; // there as well, but not needed
    start();
    expectRunningThenClose();
    EXPECT_EQ(logLinesStartingWith(log(), "Loader."),
              std::vector<std::string>{"Loader.CreateCoreWebView2EnvironmentWithOptions null " +
                                       dataDir() + " null"});
    EXPECT_TRUE(logLinesStartingWith(log(), "Runtime.").empty());
}

TEST_F(ProgramLoaderTest, WithoutLoaderDllTheRegisteredRuntimeIsStarted) {
    RegisteredFakeRuntime runtime;
    start();
    expectRunningThenClose();
    EXPECT_EQ(logLinesStartingWith(log(), "Runtime."),
              std::vector<std::string>{"Runtime.CreateWebViewEnvironmentWithOptionsInternal 1 0 " +
                                       dataDir() + " null"});
    EXPECT_TRUE(logLinesStartingWith(log(), "Loader.").empty());
}

TEST_F(ProgramLoaderTest, LoaderDllInCurrentDirectoryOrOnPathIsNotLoaded) {
    TempDir planted;
    placeFakeLoader(planted.path());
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
        start(c.env, c.workingDirectory);
        // No runtime is registered either: the program says it is missing.
        HWND box = waitForMessageBox(process_.id(), timeout);
        ASSERT_NE(box, nullptr);
        EXPECT_FALSE(fileExists(files_.log)) << "the planted loader ran";
        EXPECT_TRUE(PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0));
        EXPECT_EQ(process_.waitExit(timeout), 0u);
    }
}

} // namespace
} // namespace qp::test
