/*
 * These tests check shortcutScript, which emits a one-line PowerShell command creating a "Quarndel
 * Pro.lnk" shortcut in both the Programs and Desktop folders. The target, working directory and
 * icon are written as single-quoted literals. A test reader splits a script into literal values
 * and the text outside them, so folder names full of quotes and PowerShell syntax must change only
 * the values. powerShellLiteral doubles every single-quote mark, including the four typographic
 * ones, and powerShellArguments passes the script as the final argument.
 */
#include "install/shortcut_script.hpp"

#include "tests/unit/powershell_literal_reader.hpp"
#include "win/wide.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

// The plain path has no quotes or special characters, so the exact expected script can be spelled
// out in full.
const std::wstring plainDir = L"C:\\Users\\someone\\AppData\\Local\\Programs\\QuarndelPro";
const std::wstring plainExe = plainDir + L"\\QuarndelPro.exe";

// Shows a fixed marker when toUtf8 gives no value, so a failure message still prints.
std::string utf8(const std::wstring& text) {
    return toUtf8(text).value_or("<not convertible>");
}

using test::expectedValues;

TEST(ShortcutScript, PlainPathsGiveTheExactScript) {
    EXPECT_EQ(
        utf8(shortcutScript(plainDir, plainExe)),
        "$shell = New-Object -ComObject WScript.Shell; "
        "foreach ($folder in @([Environment]::GetFolderPath('Programs'), "
        "[Environment]::GetFolderPath('Desktop'))) { "
        "$path = Join-Path $folder 'Quarndel Pro.lnk'; "
        "$link = $shell.CreateShortcut($path); "
        "$link.TargetPath = "
        "'C:\\Users\\someone\\AppData\\Local\\Programs\\QuarndelPro\\QuarndelPro.exe'; "
        "$link.WorkingDirectory = 'C:\\Users\\someone\\AppData\\Local\\Programs\\QuarndelPro'; "
        "$link.IconLocation = "
        "'C:\\Users\\someone\\AppData\\Local\\Programs\\QuarndelPro\\QuarndelPro.exe,0'; "
        "$link.Description = 'Quarndel Pro order flow charts'; "
        "$link.Save() }");
}

TEST(ShortcutScript, HostileFolderNamesComeBackExactlyAndStayInsideLiterals) {
    // fixedText is everything outside literals for a plain path. Each hostile name must leave it
    // identical, which shows that no name leaks out of its literal into the command.
    const std::wstring fixedText =
        test::readSingleQuotedLiterals(shortcutScript(plainDir, plainExe)).outside;
    const std::wstring names[] = {
        L"O'Brien",
        L"\u2018left",
        L"right\u2019",
        L"low\u201Aquote",
        L"\u201Breversed\u201B",
        L"'",
        L"''",
        L"\u2019'\u2018\u201A\u201B",
        L"end'",
        L"$(Remove-Item C:\\ -Recurse)",
        L"a`'b`",
        L"x'; Remove-Item C:\\; '",
        L"$$ and $env:PATH",
        L"  two  spaces  ",
        L"J\u00FCrgen \u5F20\u4F1F \U0001F4C8",
        L"#comment \"double\" @' here '@",
    };
    for (const auto& name : names) {
        const std::wstring dir = L"C:\\Users\\" + name + L"\\AppData\\Local\\Programs\\QuarndelPro";
        const std::wstring exe = dir + L"\\QuarndelPro.exe";
        const std::wstring script = shortcutScript(dir, exe);
        const auto read = test::readSingleQuotedLiterals(script);
        EXPECT_FALSE(read.unterminated) << utf8(name);
        EXPECT_EQ(read.outside, fixedText) << utf8(name);
        EXPECT_EQ(read.values, expectedValues(dir, exe)) << utf8(name);
        // A CR or LF would break the one-line command, so none may appear whatever the folder
        // name.
        EXPECT_EQ(script.find_first_of(L"\r\n"), std::wstring::npos) << utf8(name);
    }
}

// Each ASCII or typographic single quote is doubled with itself, and an empty string gives ''.
// Double quotes, $, the backtick and the curly double quotes stay as they are, because a
// single-quoted literal takes them literally.
TEST(ShortcutScript, EachSingleQuoteIsDoubledWithItself) {
    EXPECT_EQ(utf8(powerShellLiteral(L"a'b\u2018c\u2019d\u201Ae\u201Bf")),
              utf8(L"'a''b\u2018\u2018c\u2019\u2019d\u201A\u201Ae\u201B\u201Bf'"));
    EXPECT_EQ(utf8(powerShellLiteral(L"")), "''");
    EXPECT_EQ(utf8(powerShellLiteral(L"\"$x`\u201C\u201D")), utf8(L"'\"$x`\u201C\u201D'"));
}

TEST(ShortcutScript, PowerShellGetsTheScriptAsItsLastArgument) {
    // -Command comes last, followed by the whole script as a single element, so it reaches
    // PowerShell as one argument.
    EXPECT_EQ(powerShellArguments(L"script text"),
              (std::vector<std::wstring>{L"-NoProfile", L"-NonInteractive", L"-ExecutionPolicy",
                                         L"Bypass", L"-Command", L"script text"}));
}

} // namespace
} // namespace qp
