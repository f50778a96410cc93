// The program's startup: COM for the main thread, then the startup sequence.
#pragma once

namespace qp {

// Makes the calling thread a single-threaded apartment, as WebView2 requires of its UI thread. A
// failure is written as a diagnostic and startup goes on.
void initialiseCom() noexcept;

// Self-installation, then the main window until the user closes it, or the runtime-missing
// prompt when the browser control can't be started (also when the runtime is gone as the window
// starts it again after its browser process exited), or the message that the runtime can't start
// here (also when the browser can't go on while the window runs). Returns the exit status: 0, or
// 1 after that message; once the window runs, the shell ends the process after it itself.
[[nodiscard]] int main();

} // namespace qp
