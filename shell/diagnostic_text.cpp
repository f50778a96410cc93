/*
 * Builds diagnostic text with snprintf into small local buffers; a negative snprintf result,
 * meaning a formatting failure, yields an empty prefix or string rather than a bad length.
 */
#include "shell/diagnostic_text.hpp"

#include <cstdio>

namespace qp {

std::string diagnosticLine(const LocalTime& time, std::string_view text) {
    char prefix[64];
    int length = std::snprintf(prefix, sizeof prefix, "%04d/%02d/%02d %02d:%02d:%02d ", time.year,
                               time.month, time.day, time.hour, time.minute, time.second);
    std::string line(prefix, length > 0 ? static_cast<std::size_t>(length) : 0);
    line += text;
    line += '\n';
    return line;
}

std::string hex8(std::uint32_t value) {
    char digits[16];
    // A 32-bit value needs at most eight hex digits, so 16 bytes always hold them.
    int length = std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(value));
    return std::string(digits, length > 0 ? static_cast<std::size_t>(length) : 0);
}

} // namespace qp
