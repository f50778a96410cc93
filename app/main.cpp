// The program's entry. Command-line arguments are ignored.
#include "app/startup.hpp"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    qp::initialiseCom();
    try {
        qp::main();
    } catch (...) {
        // Caught here so that the stack unwinds and the window's close request goes out; the
        // program did not finish normally.
        return 1;
    }
    return 0;
}
