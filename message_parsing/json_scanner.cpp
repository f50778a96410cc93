// The JSON scanner's rarely taken paths: deep nesting and the error message.
#include "message_parsing/json_scanner.hpp"

namespace qp::json_detail {

// The first growth copies the 64 local levels into spill_, and each growth then doubles it: 64,
// 128, 256. levels_ is re-pointed after each resize because the storage may move.
void OpenBrackets::grow() {
    if (spill_.empty()) {
        spill_.assign(local_.begin(), local_.end());
    }
    spill_.resize(spill_.size() * 2);
    levels_ = spill_.data();
    capacity_ = spill_.size();
}

namespace {

// Printable ASCII is quoted, with a backslash before ' or \. Anything else is written as uppercase
// hex of at least four digits, so 0x9 gives U+0009 and 0x1F600 gives U+1F600.
std::string describe(std::uint32_t u) {
    if (u >= 0x20 && u < 0x7F) {
        std::string text = "'";
        if (u == '\'' || u == '\\') {
            text += '\\';
        }
        text += static_cast<char>(u);
        return text + "'";
    }
    constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (std::uint32_t rest = u; rest != 0 || hex.size() < 4; rest >>= 4) {
        hex.insert(hex.begin(), digits[rest & 0xF]);
    }
    return "U+" + hex;
}

} // namespace

std::string syntaxError(std::wstring_view text, std::size_t pos, const char* context) {
    // The end of text is checked first, because text[pos] would be out of range there.
    if (pos == text.size()) {
        return "unexpected end of JSON input";
    }
    return "invalid character " + describe(unitOf(text[pos])) + " at offset " +
           std::to_string(pos) + " " + context;
}

} // namespace qp::json_detail
