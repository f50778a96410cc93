// Where the main window goes and how big it is at creation. Pure: no Windows calls.
#pragma once

namespace qp {

struct WindowSize {
    int width = 0;
    int height = 0;
};

struct WindowOrigin {
    int x = 0;
    int y = 0;
};

// A zero dimension falls back to the shell's own default (640 x 480).
[[nodiscard]] WindowSize windowSizeOrDefault(WindowSize requested) noexcept;

// The top-left corner that centres `window` on `screen`, rounded towards minus infinity: a window
// larger than the screen gets a negative origin (1440 on a 1366-pixel screen gives -37).
[[nodiscard]] WindowOrigin centredOrigin(WindowSize screen, WindowSize window) noexcept;

} // namespace qp
