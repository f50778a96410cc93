/*
 * Pins the diagnostic line format: a zero-padded date and time, a space, the text copied byte for
 * byte (a NUL, format specifiers and a four-byte UTF-8 sequence included), then a newline. It also
 * checks that hex8 gives eight lowercase digits.
 */
#include "win/diagnostic_text.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(DiagnosticText, LineHasZeroPaddedLocalTimePrefix) {
    EXPECT_EQ(diagnosticLine({2026, 1, 2, 3, 4, 5}, "Result: 80070002"),
              "2026/01/02 03:04:05 Result: 80070002\n");
    // The year 999 pads to 0999, and empty text still leaves the space before the newline.
    EXPECT_EQ(diagnosticLine({999, 12, 31, 23, 59, 59}, ""), "0999/12/31 23:59:59 \n");
}

TEST(DiagnosticText, TextIsCopiedAsItIs) {
    const char raw[] = "invalid RPC message: a\0b %s %n \xF0\x9F\x93\x88";
    std::string text(raw, sizeof raw - 1);
    EXPECT_EQ(diagnosticLine({2026, 12, 16, 0, 0, 0}, text), "2026/12/16 00:00:00 " + text + "\n");
}

TEST(DiagnosticText, Hex8IsLowercaseAndPaddedToEightDigits) {
    EXPECT_EQ(hex8(0x80070002u), "80070002");
    EXPECT_EQ(hex8(0x8000FFFFu), "8000ffff");
    EXPECT_EQ(hex8(0x1u), "00000001");
    EXPECT_EQ(hex8(0u), "00000000");
    EXPECT_EQ(hex8(0xFFFFFFFFu), "ffffffff");
}

} // namespace
} // namespace qp
