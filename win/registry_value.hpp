// A registry value as the program reads it, in a form that pure code can decide on. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qp {

// The longest text value that is read, in UTF-16 code units: the longest path Windows takes.
inline constexpr std::size_t maxRegistryText = 32767;

struct RegistryValue {
    // none: absent, unreadable, of another type (REG_EXPAND_SZ, REG_MULTI_SZ, REG_BINARY,
    // REG_QWORD, ...) or a string longer than maxRegistryText: nothing takes such a value.
    enum class Type { none, text, number };
    Type type = Type::none;
    std::wstring text;        // REG_SZ, up to its first zero character
    std::uint32_t number = 0; // REG_DWORD
};

} // namespace qp
