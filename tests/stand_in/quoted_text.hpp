// How the stand-in runtime's log writes a string argument, shared by the stand-in and by the tests
// that build the lines they expect: JSON-style quotes with '"' and '\' escaped, and every UTF-16
// code unit outside printable ASCII as \uXXXX, so that a lone surrogate stays visible.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace stand_in_log {

inline std::string quotedText(std::wstring_view text) {
    std::string out = "\"";
    for (wchar_t unit : text) {
        if (unit == L'"' || unit == L'\\') {
            out += '\\';
            out += static_cast<char>(unit);
        } else if (unit >= 0x20 && unit <= 0x7E) {
            out += static_cast<char>(unit);
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit) & 0xFFFFu);
            out += escape;
        }
    }
    out += '"';
    return out;
}

} // namespace stand_in_log
