// Runtime folders: the version a registered folder names and the oldest one that can be started,
// a given folder without its trailing separators, and where a runtime keeps its browser DLL.
// Pure: unit-tested natively.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qp {

using RuntimeVersion = std::array<std::uint32_t, 4>;

// The oldest runtime that can be started: older registered folders are passed over.
inline constexpr RuntimeVersion minimumRuntimeVersion = {86, 0, 616, 0};

// The four-part version number that the folder's last component is, such as 131.0.2903.146
// (four groups of ASCII digits joined by dots). None when the name is anything else, or when a
// part does not fit in 32 bits: installers register exactly such a folder, and any other value is
// not a runtime.
[[nodiscard]] std::optional<RuntimeVersion> folderVersion(std::wstring_view folder) noexcept;

// The folder without its trailing separators (C:\runtime\ gives C:\runtime).
[[nodiscard]] std::wstring_view withoutTrailingSeparators(std::wstring_view folder) noexcept;

// <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll: the 64-bit browser DLL of that runtime.
[[nodiscard]] std::wstring browserDllPath(std::wstring_view runtimeFolder);

} // namespace qp
