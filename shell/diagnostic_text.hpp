// The text of diagnostic lines. Pure: no Windows calls, so the formats are unit-tested natively.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qp {

struct LocalTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// "YYYY/MM/DD HH:MM:SS <text>\n": one line, as it goes to standard error.
[[nodiscard]] std::string diagnosticLine(const LocalTime& time, std::string_view text);

// Lowercase hexadecimal, zero-padded to eight digits: HRESULTs are shown this way.
[[nodiscard]] std::string hex8(std::uint32_t value);

} // namespace qp
