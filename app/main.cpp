// The program's entry. Command-line arguments are ignored.
#include "app/startup.hpp"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    qp::initialiseCom();
    try {
        return qp::main();
    } catch (...) {
        // Out of memory for the startup's strings, the one exception it lets through. Caught so
        // that the program ends with exit status 1 instead of through std::terminate; nothing
        // pumps the window's messages after this, so an open window simply ends with the process.
        return 1;
    }
}
