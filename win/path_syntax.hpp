// What a Windows path's text says about where it points, before anything is looked up. Pure: no
// Windows calls, so it is unit-tested natively and fuzzed with the product's paths.
#pragma once

#include <string_view>

namespace qp {

// A path that names the same place whatever the current folder and drive: a drive letter with a
// separator ("C:\..." or "C:/...") or a UNC path ("\\server\share...", also the device forms
// "\\?\..." and "\\.\..."). "x", "C:x" and "\x" are not.
[[nodiscard]] bool isAbsolutePath(std::wstring_view path);

} // namespace qp
