#include "shell/home_origin.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qp {
namespace {

constexpr std::wstring_view home = L"https://app.quarndel.example/?src=windows";
constexpr std::wstring_view homeWithPort = L"https://app.quarndel.example:8443/?src=windows";

std::string narrowed(std::wstring_view text) {
    std::string out;
    for (wchar_t c : text) {
        out += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return out;
}

struct Case {
    std::wstring_view uri;
    bool home;
};

void expectCases(std::wstring_view homeURL, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        EXPECT_EQ(isHomeOrigin(c.uri, homeURL), c.home)
            << narrowed(c.uri) << " against " << narrowed(homeURL);
    }
}

TEST(HomeOrigin, OnlyTheAppsOwnOriginMatches) {
    expectCases(home, {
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
                          {L"https://app.quarndel.example\x0130/",
                           false}, // a non-ASCII letter is never folded in
                      });
}

// A staging server: the port in homeURL is part of the origin, and only that port matches.
TEST(HomeOrigin, APortInHomeUrlMustMatchExactly) {
    expectCases(homeWithPort,
                {
                    {L"https://app.quarndel.example:8443/?src=windows", true},
                    {L"https://app.quarndel.example:8443", true},
                    {L"https://app.quarndel.example:8443?x=1", true},
                    {L"https://app.quarndel.example:8443#x", true},
                    {L"https://APP.quarndel.example:8443/charts/1", true},
                    {L"HTTPS://app.quarndel.example:8443/", true},
                    {L"https://app.quarndel.example/", false},
                    {L"https://app.quarndel.example:443/", false},
                    {L"https://app.quarndel.example:8444/", false},
                    {L"https://app.quarndel.example:08443/", false},
                    {L"https://app.quarndel.example:84430/", false},
                    {L"https://app.quarndel.example:844/", false},
                    {L"https://app.quarndel.example:/", false},
                    {L"https://app.quarndel.example:8443:8443/", false},
                    {L"http://app.quarndel.example:8443/", false},
                    {L"https://user@app.quarndel.example:8443/", false},
                    {L"https://app.quarndel.example:8443@evil.com/", false},
                    {L"https://evil.com:8443/?https://app.quarndel.example:8443/", false},
                    {L"https://app.quarndel.example.:8443/", false},
                    {L"https://app.quarndel.example:8443\\@evil.com/", false},
                    {L"https://app.quarndel.example:%38443/", false},
                });
}

TEST(HomeOrigin, HomeUrlNamingTheDefaultPortIsTheDefaultOrigin) {
    expectCases(L"https://app.quarndel.example:443/?src=windows",
                {
                    {L"https://app.quarndel.example/", true},
                    {L"https://app.quarndel.example:443/", true},
                    {L"https://app.quarndel.example:8443/", false},
                });
}

// A home address the check can't read plainly gives no grant to anyone.
TEST(HomeOrigin, HomeUrlThatIsNotAPlainHttpsAddressMatchesNothing) {
    const std::wstring_view homes[] = {
        L"",
        L"https://",
        L"https:///?src=windows",
        L"http://app.quarndel.example/?src=windows",
        L"https://user@app.quarndel.example/",
        L"https://app%2Equarndel.example/",
        L"https://app.quarndel.example:/",
        L"https://app.quarndel.example:0/",
        L"https://app.quarndel.example:08443/",
        L"https://app.quarndel.example:65536/",
        L"https://app.quarndel.example:123456/",
        L"https://app.quarndel.example:84x3/",
    };
    const std::wstring_view uris[] = {
        L"",
        L"https://",
        L"https:///",
        L"https://app.quarndel.example/",
        L"https://app.quarndel.example:/",
        L"https://app.quarndel.example:0/",
        L"https://app.quarndel.example:08443/",
        L"https://app.quarndel.example:65536/",
        L"https://app.quarndel.example:123456/",
        L"https://app.quarndel.example:84x3/",
    };
    for (std::wstring_view homeURL : homes) {
        for (std::wstring_view uri : uris) {
            EXPECT_FALSE(isHomeOrigin(uri, homeURL))
                << narrowed(uri) << " against " << narrowed(homeURL);
        }
    }
}

TEST(HomeOrigin, HighestPortIsAPort) {
    EXPECT_TRUE(isHomeOrigin(L"https://app.quarndel.example:65535/",
                             L"https://app.quarndel.example:65535/?src=windows"));
}

} // namespace
} // namespace qp
