// The browser engine's connection to the native engine host: a loopback TCP socket, a reader
// thread that cuts what arrives into lines, and the hand-over of those lines to the UI thread.
// Windows caps a thread's queue of posted messages at 10,000, so a wake-up is posted only when
// the hand-over queue goes from empty to non-empty, and the UI thread then takes the queue whole,
// handling its lines in slices, one for each wake-up.
// Screencast frames do not queue up: only the newest one not yet taken is kept.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace stand_in {

class EngineLink : public std::enable_shared_from_this<EngineLink> {
  public:
    struct Receiver {
        std::function<void(const std::string& line)> line; // each line, in order
        std::function<void()> closed; // once, after the last line, when the connection ends
    };

    // Connects to 127.0.0.1:port from the UI thread (the calling one); null with the Winsock
    // error in `error` when that fails.
    [[nodiscard]] static std::shared_ptr<EngineLink> connect(unsigned short port, Receiver receiver,
                                                             int& error);
    ~EngineLink();
    EngineLink(const EngineLink&) = delete;
    EngineLink& operator=(const EngineLink&) = delete;

    // Sends one line (ended by \n); false once the connection is gone.
    bool send(const std::string& line) noexcept;
    // Ends the connection; no more lines are delivered, `closed` is not called.
    void close() noexcept;

  private:
    struct Shared; // what the reader thread and the UI thread share
    EngineLink(std::shared_ptr<Shared> shared, Receiver receiver);
    static LRESULT CALLBACK wakeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void drain();

    std::shared_ptr<Shared> shared_;
    HANDLE reader_ = nullptr; // waited for when the link goes: no thread runs on in an unloaded DLL
    Receiver receiver_;
    HWND wake_ = nullptr;
    std::deque<std::string> ready_; // taken from the reader, not yet delivered (UI thread only)
    std::string frame_;             // the newest frame line taken, not yet delivered
    bool closedDelivered_ = false;
    bool stopped_ = false;
};

} // namespace stand_in
