#include "tests/windows/support/app_run.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace qp::test {
namespace {

using namespace std::chrono_literals;
constexpr auto timeout = 30s;

} // namespace

AppRun::AppRun(const std::wstring& program)
    : exe_(programCopy(dir_, program)), localAppData_(dir_ / L"Local"),
      stderrFile_(dir_ / L"stderr.txt") {
    makeDirs(localAppData_);
    placeFakeLoader(exe_.substr(0, exe_.find_last_of(L'\\')));
}

void AppRun::start() {
    LaunchOptions options;
    options.env = files_.env();
    for (const auto& [name, value] : recorder_.env()) {
        options.env[name] = value;
    }
    options.env[L"LOCALAPPDATA"] = localAppData_;
    options.stderrFile = stderrFile_;
    process_ = launch(exe_, options);
}

HWND AppRun::waitForWindow() {
    window_ = waitForTopWindow(process_.id(), L"webview", timeout);
    return window_;
}

bool AppRun::waitForLog(const std::string& prefix) {
    return waitForLogLine(files_.log, prefix, timeout);
}

void AppRun::close() {
    ASSERT_NE(window_, nullptr);
    EXPECT_TRUE(PostMessageW(window_, WM_CLOSE, 0, 0));
}

std::optional<DWORD> AppRun::waitExit() {
    return process_.waitExit(timeout);
}

std::vector<std::string> AppRun::calls() const {
    std::vector<std::string> kept;
    for (const std::string& line : log()) {
        if (!line.starts_with("Handler.") && !line.starts_with("Window.") &&
            !line.starts_with("Thread.") && !line.ends_with(".Destroyed")) {
            kept.push_back(line);
        }
    }
    return kept;
}

std::vector<std::string> AppRun::diagnostics() const {
    static const std::regex prefixed(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*)$)");
    std::vector<std::string> texts;
    std::istringstream lines(readFileBytes(stderrFile_).value_or(""));
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, prefixed)) << "not a diagnostic line: " << line;
        texts.push_back(match.size() == 2 ? match[1].str() : line);
    }
    return texts;
}

std::string logField(const std::string& line, const std::string& name) {
    std::size_t at = line.find(" " + name + "=");
    if (at == std::string::npos) {
        return "<missing " + name + ">";
    }
    at += name.size() + 2;
    return line.substr(at, line.find(' ', at) - at);
}

} // namespace qp::test
