#include "shell/home_origin.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

constexpr std::wstring_view host = L"app.quarndel.example";

TEST(HomeOrigin, OnlyTheAppsOwnOriginMatches) {
    struct Case {
        std::wstring_view uri;
        bool home;
    };
    const Case cases[] = {
        {L"https://app.quarndel.example/?src=windows", true},
        {L"https://app.quarndel.example/", true},
        {L"https://app.quarndel.example", true},
        {L"https://app.quarndel.example/charts/1#top", true},
        {L"https://app.quarndel.example?x=1", true},
        {L"https://app.quarndel.example#x", true},
        {L"https://app.quarndel.example:443/", true},
        {L"https://APP.Quarndel.EXAMPLE/", true},
        {L"HTTPS://app.quarndel.example/", true},
        {L"http://app.quarndel.example/", false},
        {L"https://app.quarndel.example:8443/", false},
        {L"https://app.quarndel.example:/", false},
        {L"https://app.quarndel.example:0443/", false},
        {L"https://app.quarndel.example:443x/", false},
        {L"https://app.quarndel.example./", false},
        {L"https://app.quarndel.example.evil.com/", false},
        {L"https://evil.com/?https://app.quarndel.example/", false},
        {L"https://evil.com/#https://app.quarndel.example/", false},
        {L"https://evil.com/app.quarndel.example", false},
        {L"https://user@app.quarndel.example/", false},
        {L"https://user:pass@app.quarndel.example/", false},
        {L"https://app.quarndel.example@evil.com/", false},
        {L"https://app.quarndel.example\\@evil.com/", false},
        {L"https://app%2Equarndel.example/", false},
        {L"https://xapp.quarndel.example/", false},
        {L"https://quarndel.example/", false},
        {L"https://sub.app.quarndel.example/", false},
        {L"https:///app.quarndel.example/", false},
        {L"https:app.quarndel.example/", false},
        {L"wss://app.quarndel.example/", false},
        {L"file:///C:/app.quarndel.example/", false},
        {L"https://[::1]/", false},
        {L"https://", false},
        {L"https", false},
        {L"", false},
        {L"app.quarndel.example", false},
        {L" https://app.quarndel.example/", false},
        {L"https://app.quarndel.example\x0130/", false}, // a non-ASCII letter is never folded in
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isHomeOrigin(c.uri, host), c.home) << std::string(c.uri.begin(), c.uri.end());
    }
}

TEST(HomeOrigin, EmptyHomeHostMatchesNothing) {
    EXPECT_FALSE(isHomeOrigin(L"https:///", L""));
    EXPECT_FALSE(isHomeOrigin(L"https://", L""));
}

} // namespace
} // namespace qp
