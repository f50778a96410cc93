// Our quoting against the real splitter: every list comes back from CommandLineToArgvW unchanged.
#include "win/command_line.hpp"

#include "tests/windows/support/process.hpp"

#include <gtest/gtest.h>

#include <shellapi.h>

namespace qp {
namespace {

// The shell's own parser is the reference that joinCommandLine must match; each word is copied out
// before LocalFree releases the block that CommandLineToArgvW returned, and a failure adds a test
// failure with the error code and returns an empty list, so the comparison fails as well.
std::vector<std::wstring> splitWithShell(const std::wstring& line) {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(line.c_str(), &count);
    if (words == nullptr) {
        ADD_FAILURE() << "CommandLineToArgvW failed: " << GetLastError();
        return {};
    }
    std::vector<std::wstring> out(words, words + count);
    LocalFree(words);
    return out;
}

TEST(CommandLineUnderWindows, ListsSplitBackUnchanged) {
    // The lists cover an empty list, spaces and tabs, embedded quotes, trailing backslashes before
    // a closing quote, runs of backslashes before a quote, empty arguments, a long PowerShell
    // command and non-ASCII text.
    const std::vector<std::vector<std::wstring>> lists = {
        {},
        {L"plain", L"two words", L"tab\tinside"},
        {L"say \"hi\"", L"\"", L"\"\"", L"a\"b\"c"},
        {L"C:\\dir\\", L"C:\\dir with space\\", L"\\\\server\\share\\"},
        {L"back\\\"quote", L"back\\\\\"quotes", L"\\\\\\", L"\\\""},
        {L"", L"between", L"", L""},
        {L"-NoProfile", L"-NonInteractive", L"-ExecutionPolicy", L"Bypass", L"-Command",
         L"$s = New-Object -ComObject WScript.Shell; foreach ($d in @('C:\\Users\\O''Brien', "
         L"\"x y\")) { $l = $s.CreateShortcut((Join-Path $d 'Quarndel Pro.lnk')); $l.Save() }"},
        {L"url.dll,FileProtocolHandler", L"https://go.microsoft.com/fwlink/p/?LinkId=2124703"},
        {L"caf\x00E9 \x2019quoted\x2019", L"\x4E2D\x6587"},
    };
    // The program path holds spaces, so the first word must be quoted as well.
    const std::wstring program = L"C:\\Program Files\\Some Tool\\tool.exe";
    for (const auto& arguments : lists) {
        auto line = joinCommandLine(program, arguments);
        // No list here may be refused.
        ASSERT_TRUE(line);
        std::vector<std::wstring> expected{program};
        expected.insert(expected.end(), arguments.begin(), arguments.end());
        // Expected is the program followed by the arguments; on a mismatch the joined line is
        // printed in narrow form.
        EXPECT_EQ(splitWithShell(*line), expected) << test::narrow(*line);
    }
}

} // namespace
} // namespace qp
