// ASCII case rules: only A..Z and a..z are folded, so no neighbour of them and no other letter
// that merely looks alike (a Kelvin sign, a dotted capital I) compares equal to an ASCII text.
#include "win/text.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(Text, EqualsIgnoringAsciiCaseFoldsAsciiLettersOnly) {
    const struct {
        const char* name;
        std::wstring_view a;
        std::wstring_view b;
        bool equal;
    } cases[] = {
        {"either case", L"QuarndelPro.EXE", L"qUARNDELpRO.exe", true},
        {"empty", L"", L"", true},
        {"lengths differ", L".exe", L".exe ", false},
        {"neighbours of A and Z", L"@[", L"`{", false},
        {"neighbours of a and z", L"`{", L"@[", false},
        {"other letters keep their case", L"\x00C4", L"\x00E4", false},
        {"Kelvin sign", L"\x212A", L"k", false},
        {"dotted capital I", L"\x0130", L"i", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(equalsIgnoringAsciiCase(c.a, c.b), c.equal) << c.name;
    }
}

} // namespace
} // namespace qp
