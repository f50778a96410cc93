// Startup benchmark under Wine: time from CreateProcessW to the main window being visible and to
// the browser being navigated, for a start from a download folder (which copies the program into
// the install folder) and a start of the installed copy, beside the reference program that does
// only what every start of this design must do. Prints a Markdown table; ratios, not absolute
// times, are what to compare.
#include "tests/windows/support/registry_fixtures.hpp"
#include "tests/windows/support/process.hpp"
#include "tests/windows/support/recorder.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace qp::test {
namespace {

// Milliseconds on the performance counter: counter ticks times 1000, divided by ticks per second.
// For example, 3,000,000 ticks at 10 MHz gives 300 ms. Only the difference between two calls is
// used.
double now() {
    LARGE_INTEGER counter;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Both fields are milliseconds counted from just before the launch. navigateMs stays empty when no
// navigation was awaited.
struct Timing {
    double visibleMs = 0;
    std::optional<double> navigateMs; // only the program navigates
};

// Returns the process's first visible top-level window of either class, or nullptr while none is
// shown yet. The timing loop polls this to detect the main window.
HWND visibleWindow(DWORD processId) {
    for (HWND window : topWindows(processId)) {
        if (IsWindowVisible(window) &&
            (windowClass(window) == L"webview" || windowClass(window) == L"reference")) {
            return window;
        }
    }
    return nullptr;
}

// True once the log can be read and holds the marker. A log that is missing or unreadable counts
// as not yet.
bool logHasNavigate(const std::wstring& log) {
    auto text = readFileBytes(log);
    return text && text->find("WebView.Navigate") != std::string::npos;
}

std::optional<Timing> timeOneStart(const std::wstring& program, const EnvChanges& env,
                                   const std::wstring& log, bool expectNavigate) {
    // The log is deleted first, so a marker left by the previous start cannot end this start's
    // wait early.
    DeleteFileW(log.c_str());
    LaunchOptions options;
    options.env = env;
    // The clock starts before the launch, so the times include process creation.
    double start = now();
    Process process = launch(program, options);
    if (!process.valid()) {
        return std::nullopt;
    }
    Timing timing;
    HWND window = nullptr;
    // Polls about once per millisecond. The attempt fails if the process exits before showing a
    // window, or if 60 s have passed since start.
    while ((window = visibleWindow(process.id())) == nullptr) {
        if (process.waitExit(std::chrono::milliseconds(0)) || now() - start > 60000) {
            return std::nullopt;
        }
        Sleep(1);
    }
    timing.visibleMs = now() - start;
    // Measured from the same start under the same limits, so navigateMs is never below visibleMs.
    if (expectNavigate) {
        while (!logHasNavigate(log)) {
            if (process.waitExit(std::chrono::milliseconds(0)) || now() - start > 60000) {
                return std::nullopt;
            }
            Sleep(1);
        }
        timing.navigateMs = now() - start;
    }
    // The start is closed and its exit awaited for up to 30 s, so the next start does not run
    // alongside this one.
    PostMessageW(window, WM_CLOSE, 0, 0);
    if (!process.waitExit(std::chrono::seconds(30))) {
        return std::nullopt;
    }
    return timing;
}

struct Stats {
    double median = 0, low = 0, high = 0;
};

// Works on a sorted copy and expects at least one value. An odd count takes the middle value; an
// even count averages the two middle values. For example, {5,1,3,2} sorts to {1,2,3,5}, giving a
// median of 2.5, low 1 and high 5.
Stats statsOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

struct Scenario {
    const char* name;
    std::wstring program;
    bool navigates;
    std::vector<double> visible, navigate;
};

int run(int runs) {
    // Everything lives under one temporary root. LOCALAPPDATA is pointed at root\Local, so the
    // installed copy lands there, and both programs start from root\Downloads.
    TempDir root;
    std::wstring localAppData = root / L"Local";
    makeDirs(localAppData);
    std::wstring downloads = root / L"Downloads";
    makeDirs(downloads);
    copyFileOrFail(binFile(L"QuarndelPro.exe"), downloads + L"\\QuarndelPro.exe");
    copyFileOrFail(binFile(L"bench_reference.exe"), downloads + L"\\bench_reference.exe");
    // This file exists only after a download-folder start has copied it. The scenario order below
    // therefore puts "from download folder" before "installed copy".
    std::wstring installed = localAppData + L"\\Programs\\QuarndelPro\\QuarndelPro.exe";

    removeRuntimeRegistrations();
    RegisteredStandIn runtime;
    RecorderFolder recorder;
    EnvChanges env = recorder.env(0);
    std::wstring log = root / L"stand-in.log";
    env[L"LOCALAPPDATA"] = localAppData;
    env[L"QP_STAND_IN_LOG"] = log;

    // Order matters: the installed-copy scenario needs the copy made by the scenario before it in
    // the same round.
    std::vector<Scenario> scenarios = {
        {"reference", downloads + L"\\bench_reference.exe", false, {}, {}},
        {"from download folder", downloads + L"\\QuarndelPro.exe", true, {}, {}},
        {"installed copy", installed, true, {}, {}},
    };
    // One warm-up round (it also creates the installed copy), then the measured rounds,
    // interleaved so that a slow phase of the machine hits every scenario alike.
    for (int round = 0; round <= runs; ++round) {
        for (Scenario& scenario : scenarios) {
            auto timing = timeOneStart(scenario.program, env, log, scenario.navigates);
            if (!timing) {
                std::fprintf(stderr, "start failed: %s\n", scenario.name);
                return 1;
            }
            // Round 0 is the warm-up and is discarded, so each scenario keeps exactly runs values.
            if (round > 0) {
                scenario.visible.push_back(timing->visibleMs);
                if (timing->navigateMs) {
                    scenario.navigate.push_back(*timing->navigateMs);
                }
            }
        }
    }

    // The ratio column divides each visible median by the reference median, so the reference row
    // reads 1.00. A median of 180 ms against 120 ms reads 1.50.
    Stats reference = statsOf(scenarios[0].visible);
    std::printf("| start | runs | window visible: median (min-max) ms | ratio to reference | "
                "navigate: median (min-max) ms |\n|---|---|---|---|---|\n");
    for (const Scenario& scenario : scenarios) {
        Stats visible = statsOf(scenario.visible);
        std::printf("| %s | %d | %.1f (%.1f-%.1f) | %.2f |", scenario.name, runs, visible.median,
                    visible.low, visible.high, visible.median / reference.median);
        // Only the reference has no navigate times; its cell prints "-".
        if (scenario.navigate.empty()) {
            std::printf(" - |\n");
        } else {
            Stats navigate = statsOf(scenario.navigate);
            std::printf(" %.1f (%.1f-%.1f) |\n", navigate.median, navigate.low, navigate.high);
        }
    }
    return 0;
}

} // namespace
} // namespace qp::test

int wmain(int argc, wchar_t** argv) {
    // runs comes from the first argument. A missing argument, a non-numeric one (which _wtoi reads
    // as 0) or any value below 1 falls back to 15. Total starts are (runs + 1) × 3.
    int runs = argc > 1 ? _wtoi(argv[1]) : 15;
    return qp::test::run(runs < 1 ? 15 : runs);
}
