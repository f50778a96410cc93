// A GUI program that runs selfInstall and exits, so that the install tests see its outcome on
// their own, without a window or a browser runtime. Options (one at a time):
//   --move-self-to NAME         moves the program's own file away before selfInstall, which leaves
//                               it a path that can't be opened for reading
//   --pause-before-rename NAME  with the staging copy written and still open, signals the event
//                               "NAME.written" and waits (at most a minute) for "NAME.go", both
//                               made by the test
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

std::wstring pauseName;

void pauseBeforeRename() noexcept {
    HANDLE written = OpenEventW(EVENT_MODIFY_STATE, FALSE, (pauseName + L".written").c_str());
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, (pauseName + L".go").c_str());
    if (written == nullptr || go == nullptr) {
        ExitProcess(4);
    }
    SetEvent(written);
    if (WaitForSingleObject(go, 60000) != WAIT_OBJECT_0) {
        ExitProcess(5);
    }
    CloseHandle(written);
    CloseHandle(go);
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring option = words != nullptr && count == 3 ? words[1] : L"";
    if (option == L"--move-self-to") {
        moveSelfAway(words[2]);
    } else if (option == L"--pause-before-rename") {
        pauseName = words[2];
    }
    LocalFree(words);
    if (pauseName.empty()) {
        qp::selfInstall();
    } else {
        qp::selfInstall(pauseBeforeRename);
    }
    return 0;
}
