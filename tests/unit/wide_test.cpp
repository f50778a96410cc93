/*
 * Checks toWide and toUtf8, which convert between UTF-8 and UTF-16 wide strings. A zero character
 * makes either conversion return an empty optional, while malformed input becomes U+FFFD instead
 * of failing.
 */
#include "win/wide.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(Wide, RoundTripsEveryPlane) {
    std::string text = "plain \xC3\xA9 \xE2\x80\x99 \xF0\x9F\x93\x88";
    auto wide = toWide(text);
    ASSERT_TRUE(wide);
    // The last character lies beyond the 16-bit range, so it takes two units, a surrogate pair.
    EXPECT_EQ(*wide, (std::wstring{L'p', L'l', L'a', L'i', L'n', L' ', 0xE9, L' ', 0x2019, L' ',
                                   static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDCC8)}));
    EXPECT_EQ(toUtf8(*wide), text);
}

TEST(Wide, ZeroCharacterCannotBeConverted) {
    EXPECT_FALSE(toWide(std::string_view("a\0b", 3)));
    EXPECT_FALSE(toUtf8(std::wstring_view(L"a\0b", 3)));
    EXPECT_EQ(toWide(""), std::wstring());
}

TEST(Wide, MalformedInputBecomesReplacementCharacters) {
    struct Case {
        std::string utf8;
        std::wstring utf16;
    };
    // Each malformed byte becomes its own U+FFFD, so the overlong pair gives two and the four
    // bytes past U+10FFFF give four. A truncated sequence gives one U+FFFD, and any ASCII after it
    // is kept.
    const Case cases[] = {
        {"\x80", L"\xFFFD"},                               // stray continuation byte
        {"\xC0\xAF", L"\xFFFD\xFFFD"},                     // overlong
        {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},           // encoded surrogate
        {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"}, // past U+10FFFF
        {"\xE2\x80", L"\xFFFD"},                           // truncated at the end
        {"\xE2\x80x", L"\xFFFDx"},                         // truncated before ASCII
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toWide(c.utf8), c.utf16) << c.utf8.size();
    }
    EXPECT_EQ(toUtf8(std::wstring{static_cast<wchar_t>(0xD800), L'x'}), "\xEF\xBF\xBDx");
}

} // namespace
} // namespace qp
