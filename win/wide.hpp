// UTF-8 <-> UTF-16 conversion. Pure: no Windows calls, so it is unit-tested natively too.
// UTF-16 text is held as std::wstring code units on every platform.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qp {

// UTF-8 to UTF-16 for handing to Windows (c_str() gives the zero-terminated form). Text that
// holds a zero character can't be passed as a zero-terminated string: the result is empty then.
// Malformed UTF-8 sequences become U+FFFD.
[[nodiscard]] std::optional<std::wstring> toWide(std::string_view utf8);

// Appends one code point (up to U+10FFFF) as UTF-16: one unit, or a surrogate pair above U+FFFF.
void appendUtf16(std::wstring& out, char32_t c);

// UTF-16 to UTF-8. A zero character gives no result, like toWide; lone surrogates become U+FFFD.
[[nodiscard]] std::optional<std::string> toUtf8(std::wstring_view utf16);

} // namespace qp
