// The process-wide map from window handle to window object, through which the window procedure
// finds the object a message is for. The map owns the objects: they live until the process ends.
#pragma once

#include "shell/window_object.hpp"

#include <memory>

namespace qp::webview {

// False when the entry could not be stored (out of memory); the object is then dropped.
[[nodiscard]] bool enterWindow(HWND hwnd, std::unique_ptr<Window> window) noexcept;

// The object of a window, or null for a handle that is not in the map.
[[nodiscard]] Window* findWindow(HWND hwnd) noexcept;

} // namespace qp::webview
