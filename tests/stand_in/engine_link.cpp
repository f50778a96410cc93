#include "tests/stand_in/engine_link.hpp"

#include "tests/stand_in/call_log.hpp"
#include "tests/stand_in/dispatcher.hpp"
#include "tests/stand_in/wire.hpp"

#include <ws2tcpip.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>

namespace stand_in {

namespace {

constexpr UINT wakeMessage = WM_APP + 0x31;
constexpr wchar_t wakeClass[] = L"QuarndelStandInEngineLink";

// A frame event is recognised by its name near the line's start, without parsing the picture.
bool isFrame(const std::string& line) {
    return std::string_view(line).substr(0, 96).find("\"event\":\"frame\"") !=
           std::string_view::npos;
}

} // namespace

struct EngineLink::Shared {
    SOCKET socket = INVALID_SOCKET;
    HWND wake = nullptr;
    std::mutex mutex;
    std::deque<std::string> lines;
    std::string frame; // the newest frame line not yet taken
    bool closed = false;
    bool wakePosted = false;

    // Called by the reader with the lock not held.
    void handOver(std::string line, bool ended) {
        std::lock_guard<std::mutex> lock(mutex);
        if (ended) {
            closed = true;
        } else if (isFrame(line)) {
            frame = std::move(line);
        } else {
            lines.push_back(std::move(line));
        }
        if (!wakePosted) {
            wakePosted = true;
            (void)PostMessageW(wake, wakeMessage, 0, 0);
        }
    }

    void read() {
        wire::LineReader reader;
        char buffer[64 * 1024];
        for (;;) {
            int got = recv(socket, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            reader.feed(std::string_view(buffer, static_cast<std::size_t>(got)),
                        [this](std::string line) { handOver(std::move(line), false); });
        }
        handOver({}, true);
    }
};

std::shared_ptr<EngineLink> EngineLink::connect(unsigned short port, Receiver receiver,
                                                int& error) {
    WSADATA data{};
    if (int started = WSAStartup(MAKEWORD(2, 2), &data); started != 0) {
        error = started;
        return nullptr;
    }
    auto shared = std::make_shared<Shared>();
    shared->socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (shared->socket == INVALID_SOCKET) {
        error = WSAGetLastError();
        return nullptr;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(shared->socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
        SOCKET_ERROR) {
        error = WSAGetLastError();
        (void)closesocket(shared->socket);
        return nullptr;
    }
    BOOL noDelay = TRUE;
    (void)setsockopt(shared->socket, IPPROTO_TCP, TCP_NODELAY,
                     reinterpret_cast<const char*>(&noDelay), sizeof noDelay);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = wakeProc;
    windowClass.hInstance = ownModule();
    windowClass.lpszClassName = wakeClass;
    (void)RegisterClassExW(&windowClass); // once per process; a second registration fails
    std::shared_ptr<EngineLink> link(new EngineLink(shared, std::move(receiver)));
    link->wake_ = CreateWindowExW(0, wakeClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  ownModule(), nullptr);
    if (link->wake_ == nullptr) {
        error = static_cast<int>(GetLastError());
        return nullptr;
    }
    // The window finds its link through a heap-held weak reference, freed with the window.
    SetWindowLongPtrW(link->wake_, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(new std::weak_ptr<EngineLink>(link)));
    shared->wake = link->wake_;
    auto* reading = new std::shared_ptr<Shared>(shared); // the thread's, freed as it ends
    link->reader_ = CreateThread(
        nullptr, 0,
        [](void* parameter) -> DWORD {
            std::unique_ptr<std::shared_ptr<Shared>> held(
                static_cast<std::shared_ptr<Shared>*>(parameter));
            (*held)->read();
            return 0;
        },
        reading, 0, nullptr);
    if (link->reader_ == nullptr) {
        error = static_cast<int>(GetLastError());
        delete reading;
        return nullptr;
    }
    return link;
}

EngineLink::EngineLink(std::shared_ptr<Shared> shared, Receiver receiver)
    : shared_(std::move(shared)), receiver_(std::move(receiver)) {}

EngineLink::~EngineLink() {
    close();
    if (reader_ != nullptr) {
        // Its recv ends with the shutdown; should it not, the thread is left to the process.
        if (WaitForSingleObject(reader_, 5000) == WAIT_OBJECT_0) {
            (void)closesocket(shared_->socket); // no reader left to use the number
        }
        (void)CloseHandle(reader_); // the thread is done with, either way
    }
    if (wake_ != nullptr) {
        (void)DestroyWindow(wake_); // the link is gone either way
    }
}

bool EngineLink::send(const std::string& line) noexcept {
    if (stopped_) {
        return false;
    }
    const char* at = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        int sent =
            ::send(shared_->socket, at, static_cast<int>(std::min<std::size_t>(left, 1 << 20)), 0);
        if (sent <= 0) {
            return false;
        }
        at += sent;
        left -= static_cast<std::size_t>(sent);
    }
    return true;
}

void EngineLink::close() noexcept {
    if (!stopped_) {
        stopped_ = true;
        // The reader's recv ends with the shutdown; the socket is closed only once the reader is
        // gone, so that no other socket can take its number meanwhile.
        (void)shutdown(shared_->socket, SD_BOTH);
    }
}

LRESULT CALLBACK EngineLink::wakeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* weak =
        reinterpret_cast<std::weak_ptr<EngineLink>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == wakeMessage && weak != nullptr) {
        if (std::shared_ptr<EngineLink> link = weak->lock()) {
            try {
                link->drain();
            } catch (...) {
                logLine("StandIn.TaskFailed");
            }
        }
        return 0;
    }
    if (message == WM_NCDESTROY && weak != nullptr) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        delete weak;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// At most tasksPerWakeUp lines are handled at one wake-up, as the dispatcher's tasks are: the
// rest wait for the next, after the host's own messages posted meanwhile, so a page that posts
// thousands of messages does not hold the thread (a close waiting behind them). A line's handler
// may run a modal loop, in which this runs again: the lines stay in order because both take them
// from the front of the same queue.
void EngineLink::drain() {
    bool closed = false;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        for (auto& line : shared_->lines) {
            ready_.push_back(std::move(line));
        }
        shared_->lines.clear();
        if (!shared_->frame.empty()) {
            frame_ = std::move(shared_->frame);
            shared_->frame.clear();
        }
        closed = shared_->closed;
        shared_->wakePosted = false;
    }
    for (unsigned handled = 0; handled < tasksPerWakeUp && !ready_.empty() && !stopped_;
         ++handled) {
        std::string line = std::move(ready_.front());
        ready_.pop_front();
        receiver_.line(line);
    }
    // The newest picture after the slice's lines, as it came after them; one at most for each
    // wake-up while a backlog lasts.
    if (!frame_.empty() && !stopped_) {
        receiver_.line(std::exchange(frame_, {}));
    }
    if (!ready_.empty() && !stopped_) {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        // A wake-up that can't be posted (the thread's queue is full) is asked for again by the
        // reader's next line.
        shared_->wakePosted =
            shared_->wakePosted || PostMessageW(wake_, wakeMessage, 0, 0) != FALSE;
        return;
    }
    if (closed && !closedDelivered_ && !stopped_) {
        closedDelivered_ = true;
        stopped_ = true;
        receiver_.closed();
    }
}

} // namespace stand_in
