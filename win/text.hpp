// ASCII letter tests and case rules, for text whose case rules are ASCII's alone (file
// extensions, host names, path prefixes). Pure: no Windows calls.
#pragma once

#include <cstddef>
#include <string_view>

namespace qp {

[[nodiscard]] constexpr bool isAsciiLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// A..Z to a..z; every other character as it is.
[[nodiscard]] constexpr wchar_t asciiLower(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Equal but for the case of ASCII letters; other characters must be the same.
[[nodiscard]] constexpr bool equalsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace qp
