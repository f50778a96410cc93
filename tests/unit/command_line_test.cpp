/*
 * Checks the Windows command-line builder against the splitter in command_line_splitter.hpp. Fixed
 * cases pin how a single argument is quoted. A program or an argument holding a NUL, or a program
 * holding a double quote, makes the join fail. Random argument lists must split back into exactly
 * the words that were joined.
 */
#include "win/command_line.hpp"
#include "win/wide.hpp"

#include "tests/unit/command_line_splitter.hpp"

#include <gtest/gtest.h>

#include <random>

namespace qp {
namespace {

// toUtf8 yields an optional, so failure messages fall back to a placeholder for text it cannot
// convert.
std::string shown(const std::wstring& text) {
    return toUtf8(text).value_or("(not convertible)");
}

TEST(CommandLine, QuotesOnlyWhatNeedsIt) {
    struct Case {
        std::wstring argument;
        std::wstring quoted;
    };
    const Case cases[] = {
        {L"plain", L"plain"},
        {L"a\\b\\", L"a\\b\\"}, // no quote follows: backslashes stay single
        {L"", L"\"\""},
        {L"two words", L"\"two words\""},
        {L"tab\there", L"\"tab\there\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"\"", L"\"\\\"\""},
        {L"dir\\\"x", L"\"dir\\\\\\\"x\""}, // backslash before an embedded quote
        {L"C:\\dir with space\\", L"\"C:\\dir with space\\\\\""}, // before the closing quote
        {L"x\\\\ y", L"\"x\\\\ y\""}, // inside, not before a quote: unchanged
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoteArgument(c.argument), c.quoted) << shown(c.argument);
    }
}

TEST(CommandLine, ProgramIsQuotedAndLineCannotCarryZeroOrQuoteInPath) {
    // The program is quoted even without a blank, and an empty argument becomes "".
    EXPECT_EQ(joinCommandLine(L"C:\\Program Files\\x.exe", {L"a", L""}),
              L"\"C:\\Program Files\\x.exe\" a \"\"");
    EXPECT_EQ(joinCommandLine(L"C:\\x.exe", {}), L"\"C:\\x.exe\"");
    EXPECT_FALSE(joinCommandLine(L"C:\\a\"b.exe", {}));
    // The length 9 keeps the NUL inside the view; a bare literal would end at it.
    EXPECT_FALSE(joinCommandLine(std::wstring_view(L"C:\\a\0.exe", 9), {}));
    EXPECT_FALSE(joinCommandLine(L"C:\\x.exe", {L"ok", std::wstring(L"a\0b", 3)}));
}

// Random lists drawn mostly from the characters the rules care about.
TEST(CommandLine, RandomListsSplitBackUnchanged) {
    // Backslashes and quotes appear several times, so they are drawn more often than blanks, tab,
    // letters and the two non-ASCII characters.
    const std::wstring alphabet = L"\\\\\\\"\"  \tab.,;'\x00E9\x2019";
    // A fixed seed makes a failing round repeat on every run.
    std::mt19937 random(20261216);
    std::uniform_int_distribution<size_t> count(0, 6), length(0, 12), pick(0, alphabet.size() - 1);
    for (int round = 0; round < 5000; ++round) {
        std::vector<std::wstring> arguments(count(random));
        for (auto& argument : arguments) {
            for (size_t n = length(random); n > 0; --n) {
                argument.push_back(alphabet[pick(random)]);
            }
        }
        const std::wstring program = L"C:\\Program Files\\tool\\tool.exe";
        auto line = joinCommandLine(program, arguments);
        ASSERT_TRUE(line);
        auto words = test::splitCommandLine(*line);
        // The splitter returns nothing where Windows versions read "" differently, so this demands
        // that a joined line never contains that form.
        ASSERT_TRUE(words) << shown(*line);
        std::vector<std::wstring> expected{program};
        expected.insert(expected.end(), arguments.begin(), arguments.end());
        ASSERT_EQ(*words, expected) << shown(*line);
    }
}

} // namespace
} // namespace qp
