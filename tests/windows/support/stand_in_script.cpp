#include "tests/windows/support/stand_in_script.hpp"

#include "tests/windows/support/stand_in_log.hpp"

#include <cstdint>
#include <cstdio>

namespace qp::test {

StandInScript::StandInScript(std::wstring path) : path_(std::move(path)) {
    // The file is written at once, so it exists before any directive is added.
    writeFileBytes(path_, text_);
}

StandInScript& StandInScript::line(const std::string& directive) {
    // The whole text is written each time rather than appended to the file.
    text_ += directive + "\n";
    writeFileBytes(path_, text_);
    return *this;
}

StandInScript& StandInScript::entryResult(HRESULT result) {
    // Results use the log's format, so E_FAIL gives "entry-result 0x80004005".
    return line("entry-result " + hresultText(result));
}
StandInScript& StandInScript::environmentResult(HRESULT result) {
    return line("environment-result " + hresultText(result));
}
StandInScript& StandInScript::controllerResult(HRESULT result) {
    return line("controller-result " + hresultText(result));
}
StandInScript& StandInScript::controllerDelayMs(unsigned milliseconds) {
    return line("controller-delay-ms " + std::to_string(milliseconds));
}
StandInScript& StandInScript::settingsResult(HRESULT result) {
    return line("settings-result " + hresultText(result));
}
StandInScript& StandInScript::devToolsResult(HRESULT result) {
    return line("devtools-result " + hresultText(result));
}
StandInScript& StandInScript::contextMenusResult(HRESULT result) {
    return line("contextmenus-result " + hresultText(result));
}
StandInScript& StandInScript::messageString(const std::wstring& text) {
    // Quoting keeps spaces, quotes and line breaks in the text inside one directive line.
    return line("message-string " + jsonLiteral(text));
}
StandInScript& StandInScript::messageJson(const std::string& json) {
    // The JSON goes in as given, so a line break inside it would split the directive.
    return line("message-json " + json);
}
StandInScript& StandInScript::messageStringRepeat(unsigned times, const std::wstring& text) {
    // Three repeats of L"hi" give: message-string-repeat 3 "hi".
    return line("message-string-repeat " + std::to_string(times) + " " + jsonLiteral(text));
}
StandInScript& StandInScript::permission(int kind, const std::wstring& uri) {
    return line("permission " + std::to_string(kind) + " " + jsonLiteral(uri));
}
StandInScript& StandInScript::acceleratorKey(unsigned virtualKey) {
    return line("accelerator-key " + std::to_string(virtualKey));
}
StandInScript& StandInScript::eventDelayMs(unsigned milliseconds) {
    return line("event-delay-ms " + std::to_string(milliseconds));
}

StandInScript& StandInScript::processFailed(int kind) {
    return line("process-failed " + std::to_string(kind));
}
StandInScript& StandInScript::processFailed(std::initializer_list<int> kinds) {
    // {1, 2} gives "process-failed 1 2"; an empty list gives the bare directive.
    std::string directive = "process-failed";
    for (int kind : kinds) {
        directive += " " + std::to_string(kind);
    }
    return line(directive);
}
StandInScript& StandInScript::nextEntryResult(HRESULT result) {
    return line("next-entry-result " + hresultText(result));
}
StandInScript& StandInScript::nextEnvironmentResult(HRESULT result) {
    return line("next-environment-result " + hresultText(result));
}
StandInScript& StandInScript::nextControllerResult(HRESULT result) {
    return line("next-controller-result " + hresultText(result));
}
StandInScript& StandInScript::failingStarts(unsigned count, const std::string& where,
                                            HRESULT result) {
    // `where` is inserted as given between the count and the result.
    return line("failing-starts " + std::to_string(count) + " " + where + " " +
                hresultText(result));
}

StandInFiles::StandInFiles(const TempDir& dir)
    : log(dir / L"stand-in-log.txt"), script(dir / L"stand-in-script.txt") {}

EnvChanges StandInFiles::env() const {
    // Both paths go to the child through its environment: the log's path as stored and the
    // script's path.
    return {{L"QP_STAND_IN_LOG", log}, {L"QP_STAND_IN_SCRIPT", script.path()}};
}

std::string jsonLiteral(const std::wstring& text) {
    // The log's quoting is a valid JSON string literal too: only " and \ escaped, \uXXXX else.
    return quotedText(text);
}

} // namespace qp::test
