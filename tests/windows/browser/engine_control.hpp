// What the end-to-end tests need of the engine host (tests/browser_engine): its state file, read
// under Wine through Z:, and its control connection (evaluate in a browser's page, kill its
// renderer or itself, keep it running past its connection, screenshot the X screen), plus the
// Linux processes of a browser's group, seen through Z:\proc.
#pragma once

#include "tests/stand_in/wire.hpp"

#include <winsock2.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace qp::test {

struct EngineState {
    unsigned short enginePort = 0;
    std::string homeHost;
    std::string otherHost;
    std::wstring linuxDir; // the host's state folder
};

// For a browser test's SetUp: the engine host that CTest's browser_engine fixture started. None
// when QP_ENGINE_STATE is not set (the test is then skipped: it runs from CTest only) or its state
// can't be read (the test then fails); SetUp returns at once then.
[[nodiscard]] std::optional<EngineState> fixtureEngine();

// The Linux path of the host's state folder (QP_ENGINE_STATE), or nullopt when it is not set.
[[nodiscard]] std::optional<std::wstring> engineStateDir();
// Its engine.json; nullopt when it can't be read.
[[nodiscard]] std::optional<EngineState> readEngineState(const std::wstring& linuxDir);

class EngineControl {
  public:
    explicit EngineControl(unsigned short port);
    ~EngineControl();
    EngineControl(const EngineControl&) = delete;
    EngineControl& operator=(const EngineControl&) = delete;

    // One command and its reply (ok or not); nullopt when the connection failed.
    [[nodiscard]] std::optional<wire::Object> request(wire::Line command);

    // The JSON of `source` evaluated in the browser's top document.
    [[nodiscard]] std::optional<std::string> evaluate(unsigned long browserPid,
                                                      const std::wstring& source);
    [[nodiscard]] bool kill(unsigned long browserPid, const char* what);
    // The browser runs on for `ms` after its connection closed (a browser slow to exit).
    [[nodiscard]] bool outlive(unsigned long browserPid, unsigned ms);
    // The colours ("#rrggbb") of screen points in a screenshot of this process's X display.
    [[nodiscard]] std::optional<std::vector<std::string>> pixels(const std::vector<POINT>& points,
                                                                 const std::wstring& linuxPng);

  private:
    SOCKET socket_ = INVALID_SOCKET;
    std::string pending_;
    int nextId_ = 1;
};

// A port on 127.0.0.1 that was free a moment ago (bound to port 0, then let go).
[[nodiscard]] std::optional<unsigned short> freeLoopbackPort();
// The body of an HTTP GET of `path` on 127.0.0.1:port; nullopt when nothing answers with 200.
[[nodiscard]] std::optional<std::string> httpGet(unsigned short port, const std::string& path);

// The Linux processes whose process group is `group` (a browser's group is its own pid), zombies
// left out.
[[nodiscard]] std::vector<unsigned long> processGroup(unsigned long group);

// "#rrggbb" near `expected`, each channel within `tolerance` (the page comes as JPEG frames).
[[nodiscard]] bool colourNear(const std::string& colour, const std::string& expected,
                              int tolerance);

} // namespace qp::test
