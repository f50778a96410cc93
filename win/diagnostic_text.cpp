// Digits written here rather than with snprintf: the C runtime's printf family (20 KiB in the
// program) would be linked for these few numbers alone.
#include "win/diagnostic_text.hpp"

#include <charconv>

namespace qp {
namespace {

// `value` in `base`, at least `width` digits with leading zeros (as printf's "%0*d" and "%0*x").
void appendPadded(std::string& out, std::uint32_t value, std::size_t width, int base = 10) {
    char digits[16];
    // 32 bits take ten digits at most: the buffer always has room, so no error to check.
    const char* end = std::to_chars(digits, digits + sizeof digits, value, base).ptr;
    const auto count = static_cast<std::size_t>(end - digits);
    if (count < width) {
        out.append(width - count, '0');
    }
    out.append(digits, count);
}

} // namespace

std::string diagnosticLine(const LocalTime& time, std::string_view text) {
    const struct {
        std::uint16_t value;
        std::size_t width;
        char after;
    } fields[] = {{time.year, 4, '/'}, {time.month, 2, '/'},  {time.day, 2, ' '},
                  {time.hour, 2, ':'}, {time.minute, 2, ':'}, {time.second, 2, ' '}};
    std::string line;
    for (const auto& field : fields) {
        appendPadded(line, field.value, field.width);
        line += field.after;
    }
    line += text;
    line += '\n';
    return line;
}

std::string hex8(std::uint32_t value) {
    std::string digits;
    appendPadded(digits, value, 8, 16);
    return digits;
}

} // namespace qp
