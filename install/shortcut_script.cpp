/*
 * Builds the shortcut-writing PowerShell command as plain text, with no Windows calls. Every value
 * placed into the script goes through powerShellLiteral, so a path holding quotes stays one
 * literal. shortcutScript assembles one line that loops over the Programs and Desktop folders and
 * saves a shortcut in each, and powerShellArguments wraps that line as the final argument after
 * -Command.
 */
#include "install/shortcut_script.hpp"

#include "product/identity.hpp"

#include <utility>

namespace qp {
namespace {

// The five characters that end a PowerShell single-quoted literal.
bool isSingleQuote(wchar_t c) {
    return c == L'\'' || c == L'\u2018' || c == L'\u2019' || c == L'\u201A' || c == L'\u201B';
}

} // namespace

// A quote is escaped by pushing that same character twice, so O'Brien becomes 'O''Brien'. The
// reserve covers the two enclosing quotes, and the string grows further only when a quote is
// doubled.
std::wstring powerShellLiteral(std::wstring_view text) {
    std::wstring literal;
    literal.reserve(text.size() + 2);
    literal.push_back(L'\'');
    for (wchar_t c : text) {
        if (isSingleQuote(c)) {
            literal.push_back(c);
        }
        literal.push_back(c);
    }
    literal.push_back(L'\'');
    return literal;
}

std::wstring shortcutScript(std::wstring_view installDir, std::wstring_view installedExe) {
    // The ",0" suffix selects the executable's first icon.
    std::wstring iconLocation = std::wstring(installedExe) + L",0";
    std::wstring script = L"$shell = New-Object -ComObject WScript.Shell; ";
    script += L"foreach ($folder in @([Environment]::GetFolderPath(" +
              powerShellLiteral(L"Programs") + L"), [Environment]::GetFolderPath(" +
              powerShellLiteral(L"Desktop") + L"))) { ";
    script += L"$path = Join-Path $folder " + powerShellLiteral(shortcutFileName) + L"; ";
    script += L"$link = $shell.CreateShortcut($path); ";
    script += L"$link.TargetPath = " + powerShellLiteral(installedExe) + L"; ";
    script += L"$link.WorkingDirectory = " + powerShellLiteral(installDir) + L"; ";
    script += L"$link.IconLocation = " + powerShellLiteral(iconLocation) + L"; ";
    script += L"$link.Description = " + powerShellLiteral(shortcutDescription) + L"; ";
    script += L"$link.Save() }";
    return script;
}

// The script is moved into the last argument, the one right after -Command.
std::vector<std::wstring> powerShellArguments(std::wstring script) {
    return {L"-NoProfile", L"-NonInteractive", L"-ExecutionPolicy",
            L"Bypass",     L"-Command",        std::move(script)};
}

} // namespace qp
