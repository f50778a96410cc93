#include "shell/home_origin.hpp"

namespace qp {
namespace {

wchar_t asciiLower(wchar_t c) noexcept {
    return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

bool equalsIgnoringAsciiCase(std::wstring_view a, std::wstring_view b) noexcept {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// The authority ends where the path, query or fragment starts.
std::wstring_view authorityOf(std::wstring_view rest) noexcept {
    std::size_t end = rest.find_first_of(L"/?#");
    return rest.substr(0, end == std::wstring_view::npos ? rest.size() : end);
}

} // namespace

bool isHomeOrigin(std::wstring_view uri, std::wstring_view homeHost) noexcept {
    constexpr std::wstring_view prefix = L"https://";
    if (homeHost.empty() || uri.size() < prefix.size() ||
        !equalsIgnoringAsciiCase(uri.substr(0, prefix.size()), prefix)) {
        return false;
    }
    std::wstring_view authority = authorityOf(uri.substr(prefix.size()));
    // Browsers read "\" as "/" in https addresses and some parsers don't; "@" brings user info,
    // "%" escapes: none of them belongs in the app's own plain address.
    if (authority.find_first_of(L"\\@%") != std::wstring_view::npos) {
        return false;
    }
    std::wstring_view host = authority;
    std::size_t colon = authority.find(L':');
    if (colon != std::wstring_view::npos) {
        if (authority.substr(colon + 1) != L"443") {
            return false;
        }
        host = authority.substr(0, colon);
    }
    return equalsIgnoringAsciiCase(host, homeHost);
}

} // namespace qp
