// What a Windows path's text says about where it points, before anything is looked up. Pure: no
// Windows calls, so it is unit-tested natively and fuzzed with the product's paths.
#pragma once

#include <cstddef>
#include <string_view>

namespace qp {

// "\" or "/": Windows takes either between the names of a path.
[[nodiscard]] constexpr bool isPathSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// "C:" and the like at the start: a drive letter and a colon.
[[nodiscard]] bool startsWithDrive(std::wstring_view path);

// Two separators and a name at the start: "\\server...", also "\\?\..." and "\\.\...".
[[nodiscard]] bool startsWithUncPrefix(std::wstring_view path);

// The last name of a path: what follows its last separator, or all of it when it has none.
[[nodiscard]] constexpr std::wstring_view lastName(std::wstring_view path) {
    std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring_view::npos ? path : path.substr(separator + 1);
}

// A path that names the same place whatever the current folder and drive: a drive letter with a
// separator ("C:\..." or "C:/...") or a UNC path ("\\server\share...", also the device forms
// "\\?\..." and "\\.\..."). "x", "C:x" and "\x" are not.
[[nodiscard]] bool isAbsolutePath(std::wstring_view path);

} // namespace qp
