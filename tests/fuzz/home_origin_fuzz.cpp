// Feeds arbitrary addresses to the home-origin check and compares it with a plain description of
// the app's own origin, for a home address without a port and for one with a port: "https://" and
// the host in any ASCII letter case, then ":443" or nothing (or exactly the home address's port),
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

bool describedAsHome(std::wstring text, std::wstring_view port) {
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
    if (port.empty() && rest.starts_with(L":443")) {
        rest.remove_prefix(4);
    } else if (!port.empty()) {
        if (!rest.starts_with(port)) {
            return false;
        }
        rest.remove_prefix(port.size());
    }
    return rest.empty() || rest[0] == L'/' || rest[0] == L'?' || rest[0] == L'#';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::wstring uri = unitsFromBytes(data, size);
    const std::wstring home = L"https://" + std::wstring(host) + L"/?src=windows";
    const std::wstring homeWithPort = L"https://" + std::wstring(host) + L":8443/?src=windows";
    if (qp::isHomeOrigin(uri, home) != describedAsHome(uri, L"") ||
        qp::isHomeOrigin(uri, homeWithPort) != describedAsHome(uri, L":8443")) {
        std::abort();
    }
    return 0;
}
