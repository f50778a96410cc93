// Where the installed Evergreen WebView2 Runtime keeps its browser DLL, from the version folder
// its installer registers. Pure: unit-tested natively.
#pragma once

#include <string>
#include <string_view>

namespace qp {

// True when the folder's last component is a four-part version number such as 131.0.2903.146
// (four groups of ASCII digits joined by dots). Installers register exactly such a folder; any
// other value is not a runtime and is skipped.
[[nodiscard]] bool isVersionFolder(std::wstring_view folder) noexcept;

// <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll: the 64-bit browser DLL of that runtime.
[[nodiscard]] std::wstring browserDllPath(std::wstring_view versionFolder);

} // namespace qp
