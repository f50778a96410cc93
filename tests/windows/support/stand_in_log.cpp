#include "tests/windows/support/stand_in_log.hpp"

#include "tests/stand_in/quoted_text.hpp"
#include "tests/windows/support/process.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sstream>

namespace qp::test {
namespace {

// Zero-padded to eight digits: 5 gives "0x00000005"; 16 bytes hold the "0x", eight digits and the
// terminator.
std::string hex32(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", value);
    return text;
}

} // namespace

std::vector<std::string> readStandInLog(const std::wstring& path) {
    std::vector<std::string> lines;
    // A missing file reads as empty and yields no lines.
    std::istringstream text(readFileBytes(path).value_or(""));
    // getline strips "\n" but not "\r", so a log with CRLF endings keeps "\r" on each line.
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool waitForLogLine(const std::wstring& path, const std::string& prefix,
                    std::chrono::milliseconds timeout) {
    // The predicate reads the file again on each check, so lines written later are seen.
    return waitUntil([&] { return !logLinesStartingWith(readStandInLog(path), prefix).empty(); },
                     timeout);
}

std::string joinedLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

std::optional<std::vector<std::string>> pageCallsAfterDestroyed(const std::vector<std::string>& log,
                                                                HWND window) {
    // The first exact "Window.Destroyed <hwnd>" line is used; only lines after it are scanned.
    auto destroyed = std::find(log.begin(), log.end(), "Window.Destroyed " + hwndText(window));
    if (destroyed == log.end()) {
        return std::nullopt;
    }
    std::vector<std::string> calls;
    for (auto line = std::next(destroyed); line != log.end(); ++line) {
        // The trailing space keeps other call names that merely share these prefixes from
        // matching.
        if (line->starts_with("WebView.PostWebMessageAsString ") ||
            line->starts_with("WebView.ExecuteScript ")) {
            calls.push_back(*line);
        }
    }
    return calls;
}

std::vector<std::string> logLinesStartingWith(const std::vector<std::string>& log,
                                              const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& line : log) {
        if (line.starts_with(prefix)) {
            found.push_back(line);
        }
    }
    return found;
}

std::string quotedText(const std::wstring& text) {
    return stand_in_log::quotedText(text);
}

std::string hresultText(HRESULT value) {
    // The value is reinterpreted as unsigned, so a failure code prints with its high bit set, as
    // 0x8007000e, never with a minus sign.
    return hex32(static_cast<unsigned long>(value));
}

std::string hwndText(HWND window) {
    // Lowercase hex without padding, so window 0x1a2b gives "0x1a2b", unlike hresultText.
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(window)));
    return text;
}

} // namespace qp::test
