// Where a helper program given by bare name may be looked for. Pure: no Windows calls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qp {

// The extensions tried when PATHEXT is unset or empty.
inline constexpr std::wstring_view defaultPathExt = L".COM;.EXE;.BAT;.CMD";

// A name without any folder part: no '\', '/' or ':' and not empty.
[[nodiscard]] bool isBareName(std::wstring_view name);

// The files to try for a bare name, in order: for each absolute folder of `path` (relative
// entries are never searched, and neither is the current directory), the name with each
// extension of `pathExt` in turn, keeping only images CreateProcessW starts itself (.exe, .com).
// Entries of both lists are read without the spaces and double quotes around them, and .EXE is
// tried last when `pathExt` lacks it. A .bat or .cmd would be handed to cmd.exe, whose quoting
// differs from CommandLineToArgvW and would let argument text become commands. A name that
// already ends in .exe or .com is also tried as it is, first. Nothing for a name that is not bare.
[[nodiscard]] std::vector<std::wstring>
programCandidates(std::wstring_view name, std::wstring_view path, std::wstring_view pathExt);

} // namespace qp
