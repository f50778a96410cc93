// The text of diagnostic lines. Pure: no Windows calls, so the formats are unit-tested natively.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qp {

// The fields as the system gives them (SYSTEMTIME): unsigned 16-bit numbers.
struct LocalTime {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
};

// "YYYY/MM/DD HH:MM:SS <text>\n": one line, as it goes to standard error.
[[nodiscard]] std::string diagnosticLine(const LocalTime& time, std::string_view text);

// Lowercase hexadecimal, zero-padded to eight digits: HRESULTs are shown this way.
[[nodiscard]] std::string hex8(std::uint32_t value);

} // namespace qp
