/*
 * Recognises a runtime's version folder by its last path component and builds the path of that
 * runtime's browser DLL under it.
 */
#include "shell/runtime_folder.hpp"

namespace qp {

bool isVersionFolder(std::wstring_view folder) noexcept {
    size_t separator = folder.find_last_of(L"\\/");
    std::wstring_view name =
        separator == std::wstring_view::npos ? folder : folder.substr(separator + 1);
    int groups = 0;
    size_t digits = 0;
    for (wchar_t c : name) {
        if (c >= L'0' && c <= L'9') {
            ++digits;
        } else if (c == L'.' && digits > 0) {
            ++groups;
            digits = 0;
        } else {
            return false;
        }
    }
    // For 131.0.2903.146, three dots each follow a run of digits and the name ends on digits, so
    // it passes; "1..2", "1.2.3." and "1.2.3.4.5" all fail.
    return digits > 0 && groups == 3;
}

std::wstring browserDllPath(std::wstring_view versionFolder) {
    return std::wstring(versionFolder) + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
}

} // namespace qp
