/*
 * Parses a registered runtime folder's last name as a four-part version, strips trailing
 * separators from a folder, and builds the path of a runtime's 64-bit browser DLL.
 */
#include "webview2/runtime_folder.hpp"

#include "win/path_syntax.hpp"

namespace qp {

// Digits build the current part in 64 bits, so a part above UINT32_MAX is caught. A dot advances
// only after a digit and at most three times: 131.0.2903.146 gives {131, 0, 2903, 146}, while
// 1..2.3, 1.2.3 and 1.2.3.4. give none.
std::optional<RuntimeVersion> folderVersion(std::wstring_view folder) noexcept {
    std::wstring_view name = lastName(folder);
    RuntimeVersion version{};
    size_t part = 0;
    bool hasDigit = false;
    for (wchar_t c : name) {
        if (c >= L'0' && c <= L'9') {
            std::uint64_t value =
                std::uint64_t{version[part]} * 10 + static_cast<unsigned>(c - L'0');
            if (value > UINT32_MAX) {
                return std::nullopt;
            }
            version[part] = static_cast<std::uint32_t>(value);
            hasDigit = true;
        } else if (c == L'.' && hasDigit && part < 3) {
            ++part;
            hasDigit = false;
        } else {
            return std::nullopt;
        }
    }
    if (!hasDigit || part != 3) {
        return std::nullopt;
    }
    return version;
}

std::wstring_view withoutTrailingSeparators(std::wstring_view folder) noexcept {
    while (!folder.empty() && isPathSeparator(folder.back())) {
        folder.remove_suffix(1);
    }
    return folder;
}

std::wstring browserDllPath(std::wstring_view runtimeFolder) {
    return std::wstring(runtimeFolder) + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

} // namespace qp
