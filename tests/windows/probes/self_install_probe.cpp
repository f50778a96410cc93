// A GUI program that runs selfInstall and exits, so that the install tests see its outcome on
// their own, without a window or a browser runtime. The one option moves the program's own file
// away before selfInstall, which leaves it a path that can't be opened for reading.
#include "install/self_install.hpp"

#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

void moveSelfAway(const std::wstring& newName) {
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    std::wstring moved = self.substr(0, self.find_last_of(L'\\') + 1) + newName;
    if (!MoveFileW(self.c_str(), moved.c_str())) {
        ExitProcess(3);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words != nullptr && count == 3 && std::wstring(words[1]) == L"--move-self-to") {
        moveSelfAway(words[2]);
    }
    LocalFree(words);
    qp::selfInstall();
    return 0;
}
