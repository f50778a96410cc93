// Feeds arbitrary addresses to the home-origin check and compares it with a plain description of
// the app's own origin: "https://" and the host in any ASCII letter case, then ":443" or nothing,
// then the end or one of "/", "?", "#". Each byte is one code unit, except that 0xFF and the two
// bytes after it give one code unit of any value.
#include "shell/home_origin.hpp"
#include "tests/fuzz/fuzz_units.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

constexpr std::wstring_view host = L"app.quarndel.example";

bool describedAsHome(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c - L'A' + L'a');
        }
    }
    const std::wstring origin = L"https://" + std::wstring(host);
    if (!text.starts_with(origin)) {
        return false;
    }
    std::wstring_view rest = std::wstring_view(text).substr(origin.size());
    if (rest.starts_with(L":443")) {
        rest.remove_prefix(4);
    }
    return rest.empty() || rest[0] == L'/' || rest[0] == L'?' || rest[0] == L'#';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::wstring uri = unitsFromBytes(data, size);
    if (qp::isHomeOrigin(uri, host) != describedAsHome(uri)) {
        std::abort();
    }
    return 0;
}
