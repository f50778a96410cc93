/*
 * Reads the engine host's state file and drives its control connection for the browser end-to-end
 * tests, and adds small loopback, HTTP, process-group and colour helpers. fixtureEngine finds the
 * state folder through QP_ENGINE_STATE and calls readEngineState, which reads engine.json under
 * Wine through the Z: drive. EngineControl opens one TCP connection to the host's port, announces
 * itself with a control command, then sends each command as one line tagged with a rising id and
 * reads newline-ended replies until the one with that id arrives. Bytes read past that reply stay
 * buffered for the next request, so requests on one EngineControl must not overlap.
 */
#include "tests/windows/browser/engine_control.hpp"

#include "tests/windows/support/process.hpp"

#include <gtest/gtest.h>

#include <ws2tcpip.h>

#include <cstdlib>

namespace qp::test {

namespace {

// Each UTF-16 code unit of the Windows wide string is copied as is into the char16_t string the
// wire text fields take.
std::u16string units(const std::wstring& text) {
    return std::u16string(text.begin(), text.end());
}

// A Linux path as Wine sees it, through the Z: drive.
std::wstring throughZ(const std::wstring& linuxPath) {
    // For example "/tmp/state/engine.json" becomes "Z:\tmp\state\engine.json".
    std::wstring path = L"Z:" + linuxPath;
    for (wchar_t& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return path;
}

std::optional<std::wstring> variable(const wchar_t* name) {
    wchar_t value[4096];
    // GetEnvironmentVariableW returns 0 when the name is unset or empty, and the size it would
    // need when the value does not fit, so a result of 4096 or more also means no value.
    DWORD length = GetEnvironmentVariableW(name, value, 4096);
    if (length == 0 || length >= 4096) {
        return std::nullopt;
    }
    return std::wstring(value, length);
}

} // namespace

std::optional<std::wstring> engineStateDir() {
    return variable(L"QP_ENGINE_STATE");
}

std::optional<EngineState> fixtureEngine() {
    std::optional<std::wstring> stateDir = engineStateDir();
    if (!stateDir) {
        [] { // GTEST_SKIP returns from a function without a value
            // The skip is recorded for the running test from inside the lambda; the nullopt below
            // then tells the caller's SetUp to return.
            GTEST_SKIP() << "QP_ENGINE_STATE is not set: these tests run from CTest, with the "
                            "engine host that its browser_engine fixture starts";
        }();
        return std::nullopt;
    }
    std::optional<EngineState> state = readEngineState(*stateDir);
    // EXPECT rather than ASSERT: the failure is recorded and the function still returns, with
    // nullopt.
    EXPECT_TRUE(state) << "no engine.json in " << narrow(*stateDir)
                       << " (did browser_engine_start run?)";
    if (state) {
        // readEngineState already sets linuxDir from its argument; this sets it again from the
        // same folder.
        state->linuxDir = *stateDir;
    }
    return state;
}

std::optional<EngineState> readEngineState(const std::wstring& linuxDir) {
    auto text = readFileBytes(throughZ(linuxDir + L"/engine.json"));
    if (!text) {
        return std::nullopt;
    }
    // Trailing line ends are stripped before parsing, so a file written with a final newline or
    // CRLF still parses.
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) {
        text->pop_back();
    }
    auto object = wire::Object::parse(*text);
    // A missing or non-positive port counts as no state at all, whatever the host names hold.
    if (!object || object->number("enginePort") <= 0) {
        return std::nullopt;
    }
    return EngineState{static_cast<unsigned short>(object->number("enginePort")),
                       object->string("homeHost"), object->string("otherHost"), linuxDir};
}

EngineControl::EngineControl(unsigned short port) {
    WSADATA data{};
    // When WSAStartup or the connection fails, socket_ stays INVALID_SOCKET, and every later
    // request returns nullopt without sending anything.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return;
    }
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (socket_ == INVALID_SOCKET ||
        connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (socket_ != INVALID_SOCKET) {
            (void)closesocket(socket_); // a failed connection: the result tells nothing more
        }
        socket_ = INVALID_SOCKET;
        return;
    }
    // The first command marks this connection as a control connection; its reply is read and
    // discarded.
    wire::Line control;
    control.ascii("cmd", "control");
    (void)request(control);
}

EngineControl::~EngineControl() {
    if (socket_ != INVALID_SOCKET) {
        (void)closesocket(socket_); // the control connection ends either way
    }
}

std::optional<wire::Object> EngineControl::request(wire::Line command) {
    if (socket_ == INVALID_SOCKET) {
        return std::nullopt;
    }
    // Ids start at 1 and rise by one per request, so a reply can be matched to the command that
    // asked for it.
    int id = nextId_++;
    std::string line = command.number("id", id).finish();
    if (send(socket_, line.data(), static_cast<int>(line.size()), 0) !=
        static_cast<int>(line.size())) {
        return std::nullopt;
    }
    for (;;) {
        std::size_t end = pending_.find('\n');
        // Complete lines already buffered are handled before reading more: a line that does not
        // parse, or whose id differs, is dropped for good.
        while (end != std::string::npos) {
            auto reply = wire::Object::parse(pending_.substr(0, end));
            // The matched reply's line is erased too, while any bytes after it stay in pending_
            // for the next request.
            pending_.erase(0, end + 1);
            if (reply && reply->number("id", -1) == id) {
                return reply;
            }
            end = pending_.find('\n');
        }
        char buffer[4096];
        int got = recv(socket_, buffer, sizeof buffer, 0);
        // recv blocks with no timeout; 0 (the host closed) or an error ends the request with
        // nullopt.
        if (got <= 0) {
            return std::nullopt;
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

std::optional<std::string> EngineControl::evaluate(unsigned long browserPid,
                                                   const std::wstring& source) {
    wire::Line command;
    command.ascii("cmd", "evaluate")
        .number("browserPid", browserPid)
        .text("source16", units(source));
    auto reply = request(command);
    if (!reply || !reply->boolean("ok")) {
        return std::nullopt;
    }
    std::u16string json = reply->text("resultJson16");
    return std::string(json.begin(), json.end());
}

bool EngineControl::kill(unsigned long browserPid, const char* what) {
    wire::Line command;
    command.ascii("cmd", "kill").number("browserPid", browserPid).ascii("what", what);
    auto reply = request(command);
    return reply && reply->boolean("ok");
}

bool EngineControl::outlive(unsigned long browserPid, unsigned ms) {
    wire::Line command;
    command.ascii("cmd", "outlive").number("browserPid", browserPid).number("ms", ms);
    auto reply = request(command);
    return reply && reply->boolean("ok");
}

std::optional<std::vector<std::string>> EngineControl::pixels(const std::vector<POINT>& points,
                                                              const std::wstring& linuxPng) {
    // For the points (1,2) and (3,4) the list grows "[" → "[[1,2]" → "[[1,2],[3,4]]"; the size
    // check tells the first point, which needs no comma, apart.
    std::string list = "[";
    for (const POINT& p : points) {
        list +=
            (list.size() > 1 ? ",[" : "[") + std::to_string(p.x) + "," + std::to_string(p.y) + "]";
    }
    list += "]";
    wire::Line command;
    // raw puts the list into the line as it is, so it travels as a JSON array and not as a string.
    command.ascii("cmd", "screenshot").text("path16", units(linuxPng)).raw("points", list);
    // Wine passes the Unix environment on: DISPLAY is the X display this program draws on.
    if (auto display = variable(L"DISPLAY")) {
        command.text("display16", units(*display));
    }
    auto reply = request(command);
    if (!reply || !reply->boolean("ok") || reply->find("pixels") == nullptr) {
        return std::nullopt;
    }
    // The reply's "pixels" value is read as an array of strings, one per point in the order given.
    return wire::stringArray(reply->find("pixels")->raw);
}

namespace {

// A TCP socket of this process that closes with its owner.
struct Socket {
    SOCKET handle = INVALID_SOCKET;
    Socket() {
        WSADATA data{};
        if (WSAStartup(MAKEWORD(2, 2), &data) == 0) {
            handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        }
    }
    ~Socket() {
        if (handle != INVALID_SOCKET) {
            (void)closesocket(handle); // nothing is left to send
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

sockaddr_in loopback(unsigned short port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

std::optional<unsigned short> freeLoopbackPort() {
    Socket s;
    // Binding to port 0 lets the system choose a free port; getsockname then reads back which one
    // it chose.
    sockaddr_in address = loopback(0);
    int size = sizeof address;
    if (s.handle == INVALID_SOCKET ||
        bind(s.handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s.handle, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return std::nullopt;
    }
    // The socket closes when s goes out of scope, so the port is free again and another process
    // may take it before the caller binds it.
    return ntohs(address.sin_port);
}

std::optional<std::string> httpGet(unsigned short port, const std::string& path) {
    Socket s;
    sockaddr_in address = loopback(port);
    if (s.handle == INVALID_SOCKET ||
        connect(s.handle, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return std::nullopt;
    }
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nConnection: close\r\n\r\n";
    if (send(s.handle, request.data(), static_cast<int>(request.size()), 0) !=
        static_cast<int>(request.size())) {
        return std::nullopt;
    }
    DWORD waitMs = 10000; // a server that says nothing more fails the request
    (void)setsockopt(s.handle, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&waitMs),
                     sizeof waitMs); // without it, recv only waits longer
    // Chromium's DevTools server keeps the connection open: the body ends at its Content-Length.
    std::string response;
    char buffer[4096];
    // Reading ends when the server closes, when recv fails or times out, or once the headers are
    // complete and the body has its full length.
    for (int got = 0; (got = recv(s.handle, buffer, sizeof buffer, 0)) > 0;) {
        response.append(buffer, static_cast<std::size_t>(got));
        std::size_t body = response.find("\r\n\r\n");
        std::size_t field = response.find("Content-Length:");
        if (body != std::string::npos && field != std::string::npos && field < body &&
            response.size() >= body + 4 + std::stoul(response.substr(field + 15))) {
            break;
        }
    }
    std::size_t body = response.find("\r\n\r\n");
    // Only a 200 answer counts; any other status or a response without a header end gives nullopt.
    if (!response.starts_with("HTTP/1.1 200") || body == std::string::npos) {
        return std::nullopt;
    }
    return response.substr(body + 4);
}

std::vector<unsigned long> processGroup(unsigned long group) {
    std::vector<unsigned long> members;
    WIN32_FIND_DATAW found{};
    // Wine's Z: drive maps the Linux root, so this lists the entries of the Linux /proc.
    HANDLE search = FindFirstFileW(L"Z:\\proc\\*", &found);
    if (search == INVALID_HANDLE_VALUE) {
        return members;
    }
    do {
        wchar_t* end = nullptr;
        unsigned long pid = std::wcstoul(found.cFileName, &end, 10);
        // Entries whose whole name is not a decimal number, such as "self", are not processes and
        // are skipped.
        if (pid == 0 || *end != L'\0') {
            continue;
        }
        auto stat = readFileBytes(L"Z:\\proc\\" + std::wstring(found.cFileName) + L"\\stat");
        if (!stat) {
            continue;
        }
        // pid (comm) state ppid pgrp ...: the command may hold blanks, so read after its ')'.
        std::size_t close = stat->rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        char state = 0;
        unsigned long parent = 0;
        unsigned long pgrp = 0;
        if (std::sscanf(stat->c_str() + close + 1, " %c %lu %lu", &state, &parent, &pgrp) == 3 &&
            pgrp == group && state != 'Z' && state != 'X') {
            members.push_back(pid);
        }
    } while (FindNextFileW(search, &found));
    (void)FindClose(search); // the listing is complete
    return members;
}

bool colourNear(const std::string& colour, const std::string& expected, int tolerance) {
    if (colour.size() != 7 || expected.size() != 7 || colour[0] != '#' || expected[0] != '#') {
        return false;
    }
    // i takes the values 1, 3 and 5, the red, green and blue pairs. For "#ff0000" against
    // "#f80a00" with tolerance 10, the differences are 7, 10 and 0, so the colours count as near.
    for (std::size_t i = 1; i < 7; i += 2) {
        long a = std::strtol(colour.substr(i, 2).c_str(), nullptr, 16);
        long b = std::strtol(expected.substr(i, 2).c_str(), nullptr, 16);
        if (std::labs(a - b) > tolerance) {
            return false;
        }
    }
    return true;
}

} // namespace qp::test
