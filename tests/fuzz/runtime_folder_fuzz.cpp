// The registered runtime folder on arbitrary text (it comes from the registry, which anyone with
// access to the user's hive can write): the input bytes, two at a time, are UTF-16 code units.
#include "shell/runtime_folder.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// What a version folder's last component must be: four groups of ASCII digits, three dots.
bool isFourPartVersion(std::wstring_view name) {
    int dots = 0;
    bool groupHasDigit = false;
    for (wchar_t c : name) {
        if (c == L'.') {
            if (!groupHasDigit) {
                return false;
            }
            ++dots;
            groupHasDigit = false;
        } else if (c >= L'0' && c <= L'9') {
            groupHasDigit = true;
        } else {
            return false;
        }
    }
    return dots == 3 && groupHasDigit;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::wstring folder;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        folder.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    }
    std::size_t separator = folder.find_last_of(L"\\/");
    std::wstring_view name = folder;
    if (separator != std::wstring::npos) {
        name.remove_prefix(separator + 1);
    }
    check(qp::isVersionFolder(folder) == isFourPartVersion(name));
    std::wstring dll = qp::browserDllPath(folder);
    check(dll.starts_with(folder));
    check(dll.ends_with(L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"));
    return 0;
}
