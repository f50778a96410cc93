// For the end-to-end suite under Wine, where no PowerShell asks user32 for it: the client area of
// the program's main window ("Quarndel Pro") and whether it is maximised, as "W H 0|1". Exit 1
// when there is no such window.
#include <windows.h>

#include <cstdio>

int main() {
    HWND window = FindWindowW(nullptr, L"Quarndel Pro");
    RECT client{};
    if (window == nullptr || !GetClientRect(window, &client)) {
        std::fputs("no window \"Quarndel Pro\"\n", stderr);
        return 1;
    }
    std::printf("%ld %ld %d\n", client.right, client.bottom, IsZoomed(window) ? 1 : 0);
    return 0;
}
