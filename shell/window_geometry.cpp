#include "shell/window_geometry.hpp"

namespace qp {
namespace {

constexpr int defaultWidth = 640;
constexpr int defaultHeight = 480;

// Integer division rounds towards zero in C++; the origin must round towards minus infinity.
// Computed in long long so that no pair of int sizes can overflow.
int halfFloor(long long value) noexcept {
    long long half = value / 2;
    if (value % 2 != 0 && value < 0) {
        --half;
    }
    return static_cast<int>(half);
}

} // namespace

WindowSize windowSizeOrDefault(WindowSize requested) noexcept {
    return {requested.width != 0 ? requested.width : defaultWidth,
            requested.height != 0 ? requested.height : defaultHeight};
}

WindowOrigin centredOrigin(WindowSize screen, WindowSize window) noexcept {
    return {halfFloor(static_cast<long long>(screen.width) - window.width),
            halfFloor(static_cast<long long>(screen.height) - window.height)};
}

} // namespace qp
