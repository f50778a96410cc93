// Permission requests: the clipboard-read grant goes to the web application's own origin only.
#include "product/identity.hpp"

#include "tests/windows/support/app_run.hpp"

#include <gtest/gtest.h>

namespace qp::test {
namespace {

constexpr int camera = 2;
constexpr int clipboardRead = 6;

struct Case {
    int kind;
    std::wstring uri;
    int state; // 1 allow, 0 default (WebView2 asks the user)
};

// Runs `program` with one scripted request a case, and returns the requests and the states the
// program answered with, as the stand-in logged them, beside the lines the cases expect.
void expectAnswers(const std::wstring& program, const std::vector<Case>& cases,
                   const std::wstring& navigatedTo) {
    AppRun app(program);
    for (const Case& c : cases) {
        app.script().permission(c.kind, c.uri);
    }
    app.start();
    ASSERT_TRUE(app.waitForLog("StandIn.Idle"));
    ASSERT_NE(app.waitForWindow(), nullptr);
    app.close();
    EXPECT_EQ(app.waitExit(), 0u);

    std::vector<std::string> expected = {"WebView.Navigate " + quotedText(navigatedTo)};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        expected.push_back("Event.PermissionRequested " + std::to_string(i + 1) + " " +
                           std::to_string(cases[i].kind) + " " + quotedText(cases[i].uri));
        expected.push_back("PermissionArgs.put_State " + std::to_string(cases[i].state));
    }
    std::vector<std::string> seen;
    for (const std::string& line : app.calls()) {
        if (line.starts_with("WebView.Navigate") || line.starts_with("Event.PermissionRequested") ||
            line.starts_with("PermissionArgs.put_State")) {
            seen.push_back(line);
        }
    }
    EXPECT_EQ(seen, expected);
}

TEST(Permissions, ClipboardReadIsAllowedOnlyForTheAppsOrigin) {
    const std::wstring home = L"https://" + std::wstring(homeHost);
    expectAnswers({},
                  {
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
                  },
                  std::wstring(homeURL));
}

// The build for a staging server, QP_HOME_HOST=app.quarndel.example:8443 (tests/windows/
// CMakeLists.txt): its origin is the one with that port, and only that one.
TEST(Permissions, ClipboardReadWithAPortInTheHomeAddressNeedsThatPort) {
    const std::wstring home = L"https://app.quarndel.example";
    expectAnswers(L"QuarndelPro-port-home.exe",
                  {
                      {clipboardRead, home + L":8443/?src=windows", 1},
                      {clipboardRead, L"https://APP.Quarndel.example:8443/charts/1", 1},
                      {clipboardRead, home + L"/?src=windows", 0},
                      {clipboardRead, home + L":443/", 0},
                      {clipboardRead, home + L":8444/", 0},
                      {clipboardRead, L"https://user@app.quarndel.example:8443/", 0},
                      {camera, home + L":8443/", 0},
                  },
                  home + L":8443/?src=windows");
}

} // namespace
} // namespace qp::test
