// The stand-in runtime's script for one test, written directive by directive, and the files of
// one test that point the stand-in at its script and its log. The script language and the log's
// lines are described once, in tests/stand_in/SCRIPT.md, beside the parser's table of directives;
// the named methods here are conveniences over line(), which writes any directive.
#pragma once

#include "tests/windows/support/process.hpp"

#include <windows.h>

#include <initializer_list>
#include <string>

namespace qp::test {

// The script file of one test; every directive is written to the file at once.
class StandInScript {
  public:
    explicit StandInScript(std::wstring path);
    [[nodiscard]] const std::wstring& path() const { return path_; }

    StandInScript& line(const std::string& directive); // any line, written as given
    StandInScript& entryResult(HRESULT result);
    StandInScript& environmentResult(HRESULT result);
    StandInScript& controllerResult(HRESULT result);
    StandInScript& controllerDelayMs(unsigned milliseconds);
    StandInScript& settingsResult(HRESULT result);
    StandInScript& devToolsResult(HRESULT result);
    StandInScript& contextMenusResult(HRESULT result);
    StandInScript& messageString(const std::wstring& text);
    StandInScript& messageJson(const std::string& json);
    StandInScript& messageStringRepeat(unsigned times, const std::wstring& text);
    StandInScript& permission(int kind, const std::wstring& uri);
    StandInScript& acceleratorKey(unsigned virtualKey);
    StandInScript& eventDelayMs(unsigned milliseconds);
    StandInScript& processFailed(int kind);
    StandInScript& processFailed(std::initializer_list<int> kinds); // raised in one go
    StandInScript& nextEntryResult(HRESULT result);
    StandInScript& nextEnvironmentResult(HRESULT result);
    StandInScript& nextControllerResult(HRESULT result);
    // where: "entry", "environment" or "controller"
    StandInScript& failingStarts(unsigned count, const std::string& where, HRESULT result);

  private:
    std::wstring path_;
    std::string text_;
};

// A log file and a script file in the test's folder, and the environment that points the stand-in
// at them (for LaunchOptions::env).
struct StandInFiles {
    explicit StandInFiles(const TempDir& dir);
    std::wstring log;
    StandInScript script;
    [[nodiscard]] EnvChanges env() const;
};

// JSON string literal of UTF-16 text, as the script takes it (every unit outside ASCII escaped).
[[nodiscard]] std::string jsonLiteral(const std::wstring& text);

} // namespace qp::test
