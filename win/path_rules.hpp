// Windows path rules on text alone: joining, normalising and comparing paths the way the file
// system names them. Pure: no Windows calls, so they are unit-tested natively and fuzzed.
//
// Paths are Windows paths held as UTF-16 code units in std::wstring on every platform (on Linux
// each wchar_t simply holds one UTF-16 code unit), so the same code runs in native unit tests.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace qp {

// Windows path joining: empty parts are skipped, the rest joined with '\' and normalised.
[[nodiscard]] std::wstring join(std::initializer_list<std::wstring_view> parts);

// Forward slashes to backslashes, separator runs collapsed, "." dropped, ".." resolved (dropped
// at the start of a rooted path), no trailing separator except on a root; volume and UNC prefixes
// kept as they are; an empty result is ".".
[[nodiscard]] std::wstring normalise(std::wstring_view path);

// The normalised forms compared under Unicode simple case folding (win/casefold.hpp). Nothing
// else is resolved: 8.3 names, links and mapped drives count as different paths.
[[nodiscard]] bool samePath(std::wstring_view a, std::wstring_view b);

} // namespace qp
