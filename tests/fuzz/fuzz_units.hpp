// Fuzz input as UTF-16 text: each byte is one code unit, except that 0xFF and the two bytes after
// it give one code unit of any value, so surrogates and other non-ASCII units are reachable while
// the seeds stay readable text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline std::wstring unitsFromBytes(const std::uint8_t* data, std::size_t size) {
    std::wstring text;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0xFF && i + 2 < size) {
            text.push_back(static_cast<wchar_t>(data[i + 1] << 8 | data[i + 2]));
            i += 2;
        } else {
            text.push_back(static_cast<wchar_t>(data[i]));
        }
    }
    return text;
}
