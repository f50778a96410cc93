// Permission requests: the clipboard-read grant goes to the web application's own origin only.
#include "app/identity.hpp"

#include "tests/windows/support/app_run.hpp"

#include <gtest/gtest.h>

namespace qp::test {
namespace {

constexpr int camera = 2;
constexpr int clipboardRead = 6;

TEST(Permissions, ClipboardReadIsAllowedOnlyForTheAppsOrigin) {
    const std::wstring home = L"https://" + std::wstring(homeHost);
    struct Case {
        int kind;
        std::wstring uri;
        int state; // 1 allow, 0 default (WebView2 asks the user)
    };
    const Case cases[] = {
        {clipboardRead, home + L"/?src=windows", 1},
        {clipboardRead, home + L"/charts/1", 1},
        {clipboardRead, L"https://evil.example/", 0},
        {clipboardRead, home + L".evil.example/", 0},
        {clipboardRead, L"https://evil.example/?" + home + L"/", 0},
        {clipboardRead, L"https://user@" + std::wstring(homeHost) + L"/", 0},
        {clipboardRead, L"http://" + std::wstring(homeHost) + L"/", 0},
        {clipboardRead, home + L":8443/", 0},
        {camera, home + L"/", 0},
        {4, home + L"/", 0},  // notifications
        {99, home + L"/", 0}, // a kind newer than this program
    };
    AppRun app;
    for (const Case& c : cases) {
        app.script().permission(c.kind, c.uri);
    }
    app.start();
    ASSERT_TRUE(app.waitForLog("Fake.Idle"));
    ASSERT_NE(app.waitForWindow(), nullptr);
    app.close();
    EXPECT_EQ(app.waitExit(), 0u);

    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        expected.push_back("Event.PermissionRequested " + std::to_string(i + 1) + " " +
                           std::to_string(cases[i].kind) + " " + quotedText(cases[i].uri));
        expected.push_back("PermissionArgs.put_State " + std::to_string(cases[i].state));
    }
    std::vector<std::string> seen;
    for (const std::string& line : app.calls()) {
        if (line.starts_with("Event.PermissionRequested") ||
            line.starts_with("PermissionArgs.put_State")) {
            seen.push_back(line);
        }
    }
    EXPECT_EQ(seen, expected);
}

} // namespace
} // namespace qp::test
