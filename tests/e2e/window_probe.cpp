// For the end-to-end suite under Wine, where no PowerShell asks user32 for it: the client area of
// the program's main window ("Quarndel Pro") and whether it is maximised, as "W H 0|1". Exit 1
// when there is no such window. With `minimise` or `restore` (for the browser benchmark), the
// window is first minimised or restored as the user does it from the taskbar.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    HWND window = FindWindowW(nullptr, L"Quarndel Pro");
    RECT client{};
    if (window == nullptr) {
        std::fputs("no window \"Quarndel Pro\"\n", stderr);
        return 1;
    }
    if (argc > 1) {
        const bool minimise = std::strcmp(argv[1], "minimise") == 0;
        if (!minimise && std::strcmp(argv[1], "restore") != 0) {
            std::fputs("usage: qp_e2e_window_probe [minimise|restore]\n", stderr);
            return 1;
        }
        (void)ShowWindow(window, minimise ? SW_MINIMIZE : SW_RESTORE); // the earlier visibility
    }
    if (!GetClientRect(window, &client)) {
        std::fputs("no client area\n", stderr);
        return 1;
    }
    std::printf("%ld %ld %d\n", client.right, client.bottom, IsZoomed(window) ? 1 : 0);
    return 0;
}
