// The program's entry. Command-line arguments are ignored.
#include "app/startup.hpp"

#include <windows.h>

#include <cstdlib>
#include <exception>

#if defined(__GLIBCXX__)
// libstdc++'s default terminate handler prints the uncaught exception's type and so links its
// 45 KiB name demangler; defined here under that handler's name, it only aborts, as that one ends.
void __gnu_cxx::__verbose_terminate_handler() {
    std::abort();
}
#endif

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
