#include "shell/window_map.hpp"

#include "win/slim_lock.hpp"

#include <mutex>
#include <new>
#include <shared_mutex>
#include <unordered_map>

namespace qp::webview {
namespace {

struct WindowMap {
    SlimLock lock;
    std::unordered_map<HWND, std::unique_ptr<Window>> windows;
};

// Built in static storage and never destroyed: the window objects and their WebView2 interfaces
// live until the process ends, as the runtime's handlers point at them, and nothing releases them
// one by one after the loop.
WindowMap& windowMap() noexcept {
    alignas(WindowMap) static unsigned char storage[sizeof(WindowMap)];
    static WindowMap* map = new (storage) WindowMap;
    return *map;
}

} // namespace

bool enterWindow(HWND hwnd, std::unique_ptr<Window> window) noexcept {
    try {
        WindowMap& map = windowMap();
        std::lock_guard writer(map.lock);
        map.windows[hwnd] = std::move(window);
        return true;
    } catch (...) {
        return false;
    }
}

Window* findWindow(HWND hwnd) noexcept {
    WindowMap& map = windowMap();
    std::shared_lock reader(map.lock);
    auto entry = map.windows.find(hwnd);
    return entry != map.windows.end() ? entry->second.get() : nullptr;
}

} // namespace qp::webview
