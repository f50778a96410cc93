/*
 * Parses the record file that recorder.exe writes, and sets up the folder and environment that
 * make child processes run the recorder in place of powershell.exe and rundll32.exe.
 * RecorderFolder puts both copies in its bin folder; env() builds the PATH and record-file changes
 * that a ScopedEnvironment applies to this process so children inherit them. readRecordings turns
 * each "begin" line into a Recording filled by the key-value lines after it, and
 * waitForRecorderExit waits for one run by its process id.
 */
#include "tests/windows/support/recorder.hpp"

#include <gtest/gtest.h>

#include <cwchar>
#include <sstream>

namespace qp::test {
namespace {

// Undoes the recorder's escapes: "\\" and "\uXXXX".
std::wstring unescape(const std::string& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A lone backslash at the very end is kept as it is.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            // Other bytes are widened one by one, so bytes above 127 become code points 128 to 255
            // rather than being decoded.
            out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(text[i])));
        } else if (text[i + 1] == 'u' && i + 5 < text.size()) {
            out.push_back(static_cast<wchar_t>(std::stoul(text.substr(i + 2, 4), nullptr, 16)));
            i += 5;
        } else {
            // Any other escape yields the escaped character, so "\\\\" gives one backslash.
            out.push_back(static_cast<wchar_t>(text[i + 1]));
            ++i;
        }
    }
    return out;
}

} // namespace

std::vector<Recording> readRecordings(const std::wstring& path) {
    std::vector<Recording> records;
    auto bytes = readFileBytes(path);
    // A missing file gives no records.
    if (!bytes) {
        return records;
    }
    std::istringstream lines(*bytes);
    std::string line;
    bool sawProgram = false;
    while (std::getline(lines, line)) {
        // The key is everything before the first space and the value everything after it; a line
        // with no space gets an empty value.
        size_t space = line.find(' ');
        std::string key = line.substr(0, space);
        std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        // std::stoul throws on an empty or non-numeric value, so a malformed number line ends the
        // read with an exception.
        auto number = [&](int base) {
            return std::stoul(value, nullptr, base);
        };
        if (key == "begin") {
            // A new run starts a record and resets sawProgram, so that run's first arg line
            // becomes its program.
            records.emplace_back().processId = static_cast<DWORD>(number(10));
            sawProgram = false;
            continue;
        }
        if (key == "finished") {
            // Matched by process id across all records, so a finished mark written after another
            // run's begin still marks its own record.
            for (auto& r : records) {
                r.finished = r.finished || r.processId == number(10);
            }
            continue;
        }
        // Lines before any begin are reported as a failure and skipped.
        if (records.empty()) {
            ADD_FAILURE() << "record line outside a record: " << line;
            continue;
        }
        // Every other key fills the latest record; unknown keys are ignored.
        Recording& r = records.back();
        if (key == "module") {
            r.moduleFileName = unescape(value);
        } else if (key == "commandLine") {
            r.commandLine = unescape(value);
        } else if (key == "arg" && !sawProgram) {
            r.program = unescape(value);
            sawProgram = true;
        } else if (key == "arg") {
            r.arguments.push_back(unescape(value));
        } else if (key == "currentDirectory") {
            r.currentDirectory = unescape(value);
        } else if (key == "startupFlags") {
            // Startup flags are written in hex; the other numbers are decimal.
            r.startupFlags = static_cast<DWORD>(number(16));
        } else if (key == "showWindow") {
            r.showWindow = static_cast<WORD>(number(10));
        } else if (key == "stdin") {
            r.stdinType = static_cast<DWORD>(number(10));
        } else if (key == "stdout") {
            r.stdoutType = static_cast<DWORD>(number(10));
        } else if (key == "stderr") {
            r.stderrType = static_cast<DWORD>(number(10));
        } else if (key == "stdHandles") {
            std::istringstream values(value);
            // Reads whitespace-separated hex values in order until the text ends or a token is not
            // hex.
            for (unsigned long long handle = 0; values >> std::hex >> handle;) {
                r.stdHandles.push_back(handle);
            }
        } else if (key == "stdinNull") {
            r.stdinNull = number(10) != 0;
        } else if (key == "stdoutNull") {
            r.stdoutNull = number(10) != 0;
        } else if (key == "stderrNull") {
            r.stderrNull = number(10) != 0;
        } else if (key == "probe") {
            r.probeReleased = number(10) != 0;
        }
    }
    return records;
}

RecorderFolder::RecorderFolder() {
    makeDirs(folder());
    // Both names hold the same recorder, so a PATH lookup of either finds it.
    for (const wchar_t* name : {L"powershell.exe", L"rundll32.exe"}) {
        copyFileOrFail(binFile(L"recorder.exe"), folder() + L"\\" + name);
    }
}

EnvChanges RecorderFolder::env(DWORD sleepMs) const {
    std::wstring path = folder();
    // Prepending makes the folder win the PATH search; with PATH unset it is the only entry.
    if (auto rest = currentVariable(L"PATH")) {
        path += L";" + *rest;
    }
    EnvChanges changes{{L"PATH", path}, {L"QP_RECORD_FILE", recordFile()}};
    // A sleep of 0 maps to nullopt, which ScopedEnvironment applies as deleting the variable, so a
    // value inherited from outside cannot apply; 1500 becomes "1500".
    changes[L"QP_RECORD_SLEEP_MS"] =
        sleepMs == 0 ? std::nullopt : std::optional<std::wstring>(std::to_wstring(sleepMs));
    return changes;
}

void waitForRecorderExit(const Recording& recording) {
    // SYNCHRONIZE is the access needed to wait; the wait gives up after 20 seconds.
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, recording.processId);
    if (process != nullptr) { // null: it has gone already
        EXPECT_EQ(WaitForSingleObject(process, 20000), WAIT_OBJECT_0);
        CloseHandle(process);
    }
}

std::optional<std::wstring> currentVariable(const wchar_t* name) {
    // With no buffer the call returns the size including the terminator; 0 means unset, while a
    // set but empty variable returns 1.
    DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return std::nullopt;
    }
    std::wstring value(size, L'\0');
    DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    value.resize(length);
    return value;
}

ScopedEnvironment::ScopedEnvironment(const EnvChanges& changes) {
    for (const auto& [name, value] : changes) {
        // The previous value, or nullopt if unset, is saved before it is overwritten; a nullopt
        // change deletes the variable.
        saved_[name] = currentVariable(name.c_str());
        SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    // Restores every saved value, deleting the variables that were unset before.
    for (const auto& [name, value] : saved_) {
        SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
    }
}

} // namespace qp::test
