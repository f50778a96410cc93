// The browser engine's child window in the host's window (class "QuarndelStandInBrowser"): it
// paints the newest screencast frame of the page and turns mouse, wheel and keyboard input into
// the engine host's `mouse` and `key` commands. Keys that are shortcuts are first offered to the
// controller's AcceleratorKeyPressed handlers, as the browser does before it acts on one; those
// left to the browser go to the page, then to the engine as its own keys (reload, zoom, history);
// the wheel with Ctrl zooms too.
#pragma once

#include "tests/stand_in/wire.hpp"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace stand_in {

// What the browser itself does with a key (its accelerator keys), once the host has left it.
enum class BrowserKey {
    none,
    reload,
    zoomIn,
    zoomOut,
    zoomReset,
    back,
    forward,
    find,
    print,
    devTools
};

class BrowserWindow {
  public:
    struct Callbacks {
        std::function<void(wire::Line command)> input; // a mouse or key command, without its id
        std::function<bool(UINT virtualKey)> acceleratorKey; // true: a handler took the key
        std::function<bool()> contextMenusEnabled;
        std::function<bool()> devToolsEnabled;
        std::function<void()> reload;                      // the context menu's Reload
        std::function<void(BrowserKey action)> browserKey; // a browser key the host left
    };

    BrowserWindow(HWND parent, Callbacks callbacks);
    ~BrowserWindow();
    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;

    [[nodiscard]] HWND handle() const noexcept { return window_; }
    void setBounds(const RECT& bounds) noexcept;
    void focus() noexcept;
    // A JPEG picture of the page; painted at the next WM_PAINT.
    void showFrame(std::string jpeg);

  private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void paint();
    void mouse(const char* event, LPARAM position, const char* button, int clickCount);
    void wheel(WPARAM wParam, LPARAM lParam, bool horizontal);
    void keyDown(UINT virtualKey, LPARAM lParam, bool system);
    void keyUp(UINT virtualKey);
    void character(wchar_t unit);
    void showContextMenu(POINT screen);

    Callbacks callbacks_;
    HWND window_ = nullptr;
    std::string jpeg_;         // the newest frame, not yet decoded
    std::vector<BYTE> pixels_; // the decoded frame, 32 bits a pixel, top-down
    int frameWidth_ = 0;
    int frameHeight_ = 0;
    bool firstPaintLogged_ = false;
    int clickCount_ = 1;
    int zoomWheel_ = 0; // the Ctrl+wheel's turn not yet a zoom step, in wheel deltas
};

} // namespace stand_in
