#include "shell/home_origin.hpp"

#include "win/text.hpp"

#include <optional>

namespace qp {
namespace {

constexpr std::wstring_view defaultPort = L":443";

struct Origin {
    std::wstring_view host;
    std::wstring_view port; // ":" and the port as written; empty when the address names none
};

// The host and port of an https address, or nothing when the address is not plainly one.
std::optional<Origin> httpsOrigin(std::wstring_view uri) noexcept {
    constexpr std::wstring_view prefix = L"https://";
    if (uri.size() < prefix.size() ||
        !equalsIgnoringAsciiCase(uri.substr(0, prefix.size()), prefix)) {
        return std::nullopt;
    }
    // The authority ends where the path, query or fragment starts.
    std::wstring_view authority = uri.substr(prefix.size());
    authority = authority.substr(0, authority.find_first_of(L"/?#"));
    // Browsers read "\" as "/" in https addresses and some parsers don't; "@" brings user info,
    // "%" escapes: none of them belongs in the app's own plain address.
    if (authority.find_first_of(L"\\@%") != std::wstring_view::npos) {
        return std::nullopt;
    }
    std::size_t colon = authority.find(L':');
    if (colon == std::wstring_view::npos) {
        return Origin{authority, {}};
    }
    return Origin{authority.substr(0, colon), authority.substr(colon)};
}

// A port as the app's own address may name it: 1 to 65535 in decimal, without leading zeros.
bool isPlainPort(std::wstring_view port) noexcept {
    if (port.empty() || port.size() > 5 || port[0] == L'0') {
        return false;
    }
    unsigned value = 0;
    for (wchar_t c : port) {
        if (c < L'0' || c > L'9') {
            return false;
        }
        value = value * 10 + static_cast<unsigned>(c - L'0');
    }
    return value <= 65535;
}

} // namespace

bool isHomeOrigin(std::wstring_view uri, std::wstring_view homeURL) noexcept {
    std::optional<Origin> home = httpsOrigin(homeURL);
    if (!home || home->host.empty() ||
        (!home->port.empty() && !isPlainPort(home->port.substr(1)))) {
        return false;
    }
    std::optional<Origin> origin = httpsOrigin(uri);
    if (!origin || !equalsIgnoringAsciiCase(origin->host, home->host)) {
        return false;
    }
    // No port and 443 are the same origin for https; any other port only as written in homeURL.
    if (home->port.empty() || home->port == defaultPort) {
        return origin->port.empty() || origin->port == defaultPort;
    }
    return origin->port == home->port;
}

} // namespace qp
