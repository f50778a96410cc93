// The registered runtime folder on arbitrary text (it comes from the registry, which anyone with
// access to the user's hive can write): the input bytes, two at a time, are UTF-16 code units.
// The version is checked against a plain reading of the name: four groups of digits, each at most
// 4294967295 once its leading zeros are gone.
#include "webview2/runtime_folder.hpp"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <optional>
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

std::optional<qp::RuntimeVersion> expectedVersion(std::wstring_view name) {
    if (!isFourPartVersion(name)) {
        return std::nullopt;
    }
    qp::RuntimeVersion version{};
    std::size_t part = 0;
    for (std::size_t start = 0; start <= name.size(); ++part) {
        std::size_t dot = std::min(name.find(L'.', start), name.size());
        std::wstring_view group = name.substr(start, dot - start);
        while (group.size() > 1 && group.front() == L'0') {
            group.remove_prefix(1);
        }
        if (group.size() > 10) {
            return std::nullopt;
        }
        unsigned long long value = std::stoull(std::string(group.begin(), group.end()));
        if (value > 4294967295ull) {
            return std::nullopt;
        }
        version[part] = static_cast<std::uint32_t>(value);
        start = dot + 1;
    }
    return version;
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
    check(qp::folderVersion(folder) == expectedVersion(name));
    std::wstring_view trimmed = qp::withoutTrailingSeparators(folder);
    check(folder.starts_with(trimmed) && !trimmed.ends_with(L'\\') && !trimmed.ends_with(L'/'));
    check(folder.find_first_not_of(L"\\/", trimmed.size()) == std::wstring::npos);
    std::wstring dll = qp::browserDllPath(folder);
    check(dll.starts_with(folder));
    check(dll.ends_with(L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"));
    return 0;
}
