// A GUI program that runs selfInstall and exits, so that the install tests see its outcome on
// their own, without a window or a browser runtime. Options (one at a time):
//   --move-self-to NAME         moves the program's own file away before selfInstall, which leaves
//                               it a path that can't be opened for reading
//   --pause-before-rename NAME  with the staging copy written and still open, signals the event
//                               "NAME.written" and waits (at most a minute) for "NAME.go", both
//                               made by the test
//   --fail-reads-beyond N       makes every read of a disk file fail from offset N on with
//                               ERROR_LOCK_VIOLATION, as Windows fails a read of a range that
//                               another process has locked (Wine does not enforce such locks
//                               against reads, so the probe stands in for the lock): its own
//                               ReadFile import is redirected, nothing of selfInstall changes
//   --rename-answers LIST FILE  stands in for SetFileInformationByHandle in the rename: appends
//                               a line to FILE for each rename request, "class flags
//                               FileNameLength size terminated answer", and answers the POSIX
//                               form (class 22) with LIST's next entry, the last one repeated: an
//                               error code, or "wine" for the system's own answer (comma
//                               separated, e.g. "32,wine"); the classic form gets the system's own
//   --record-opens FILE         appends a line to FILE for each CreateFileW, "disposition flags
//                               path" (the flags and attributes in hexadecimal), and opens as
//                               asked: Wine leaves a link's target alone even when an open follows
//                               it, so the flags are what shows how a link is opened
#include "install/self_install.hpp"
#include "tests/stand_in/import_slots.hpp"
#include "win/unique_resource.hpp"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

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

using ReadFileFunction = BOOL(WINAPI*)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED);
ReadFileFunction realReadFile = nullptr;
ULONGLONG readLimit = 0;

BOOL WINAPI limitedReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD got,
                            LPOVERLAPPED overlapped) {
    LARGE_INTEGER position{};
    if (overlapped == nullptr && GetFileType(file) == FILE_TYPE_DISK &&
        SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT)) {
        const auto at = static_cast<ULONGLONG>(position.QuadPart);
        if (at >= readLimit) {
            if (got != nullptr) {
                *got = 0;
            }
            SetLastError(ERROR_LOCK_VIOLATION);
            return FALSE;
        }
        if (size > readLimit - at) {
            size = static_cast<DWORD>(readLimit - at);
        }
    }
    return realReadFile(file, buffer, size, got, overlapped);
}

// Points this program's import of `name` at `replacement` and returns what it pointed at.
void* redirectImport(const char* name, void* replacement) {
    const std::vector<ULONG_PTR*> slots = stand_in::importSlots(name);
    return slots.empty() ? nullptr
                         : reinterpret_cast<void*>(stand_in::redirect(
                               slots.front(), reinterpret_cast<ULONG_PTR>(replacement)));
}

void failReadsBeyond(const wchar_t* offset) {
    readLimit = std::wcstoull(offset, nullptr, 10);
    realReadFile = reinterpret_cast<ReadFileFunction>(
        redirectImport("ReadFile", reinterpret_cast<void*>(&limitedReadFile)));
    if (realReadFile == nullptr) {
        ExitProcess(6);
    }
}

using SetInformationFunction = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
SetInformationFunction realSetInformation = nullptr;
std::vector<std::wstring> posixAnswers;
size_t posixTries = 0;
std::wstring renameRecord;

// FILE_RENAME_INFO's fields on x64, read at their offsets as Windows reads them.
constexpr DWORD classicRenameClass = 3;
constexpr DWORD posixRenameClass = 22;
constexpr size_t fileNameLengthAt = 16;
constexpr size_t fileNameAt = 20;

DWORD fieldAt(const void* info, size_t at) {
    DWORD value = 0;
    std::memcpy(&value, static_cast<const BYTE*>(info) + at, sizeof value);
    return value;
}

void appendTo(const std::wstring& path, const std::string& line) {
    qp::UniqueFile file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file ||
        !WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
        ExitProcess(7);
    }
}

void appendRecord(const std::string& line) {
    appendTo(renameRecord, line);
}

BOOL WINAPI answeringSetInformation(HANDLE file, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID info,
                                    DWORD size) {
    const auto infoClass = static_cast<DWORD>(kind);
    if ((infoClass != classicRenameClass && infoClass != posixRenameClass) || size < fileNameAt) {
        return realSetInformation(file, kind, info, size);
    }
    const DWORD flags = fieldAt(info, 0);
    const DWORD nameLength = fieldAt(info, fileNameLengthAt);
    const bool terminated = size >= fileNameAt + nameLength + sizeof(wchar_t) &&
                            static_cast<const BYTE*>(info)[fileNameAt + nameLength] == 0 &&
                            static_cast<const BYTE*>(info)[fileNameAt + nameLength + 1] == 0;
    std::wstring answer = L"wine";
    if (infoClass == posixRenameClass && !posixAnswers.empty()) {
        answer = posixAnswers[std::min(posixTries, posixAnswers.size() - 1)];
        ++posixTries;
    }
    BOOL done = FALSE;
    DWORD error = 0;
    if (answer == L"wine") {
        done = realSetInformation(file, kind, info, size);
        error = done ? 0 : GetLastError();
    } else {
        error = static_cast<DWORD>(std::wcstoul(answer.c_str(), nullptr, 10));
    }
    appendRecord(std::to_string(infoClass) + " " + std::to_string(flags) + " " +
                 std::to_string(nameLength) + " " + std::to_string(size) + " " +
                 (terminated ? "1" : "0") + " " + std::to_string(error) + "\n");
    SetLastError(error);
    return done;
}

void answerRenames(const wchar_t* answers, const wchar_t* record) {
    renameRecord = record;
    std::wstring list = answers;
    for (size_t start = 0;;) {
        const size_t comma = list.find(L',', start);
        posixAnswers.push_back(list.substr(start, comma - start));
        if (comma == std::wstring::npos) {
            break;
        }
        start = comma + 1;
    }
    realSetInformation = reinterpret_cast<SetInformationFunction>(redirectImport(
        "SetFileInformationByHandle", reinterpret_cast<void*>(&answeringSetInformation)));
    if (realSetInformation == nullptr) {
        ExitProcess(6);
    }
}

using CreateFileFunction = HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD,
                                           DWORD, HANDLE);
CreateFileFunction realCreateFile = nullptr;
std::wstring openRecord;
bool recordingOpen = false; // the record's own open goes through the same import

std::string utf8(const wchar_t* text) {
    std::string out;
    for (; text != nullptr && *text != L'\0'; ++text) {
        out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    }
    return out;
}

HANDLE WINAPI recordedCreateFile(LPCWSTR path, DWORD access, DWORD share,
                                 LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                                 HANDLE templateFile) {
    if (!recordingOpen) {
        recordingOpen = true;
        char numbers[32];
        std::snprintf(numbers, sizeof numbers, "%lu %lx ", static_cast<unsigned long>(disposition),
                      static_cast<unsigned long>(flags));
        appendTo(openRecord, numbers + utf8(path) + "\n");
        recordingOpen = false;
    }
    return realCreateFile(path, access, share, security, disposition, flags, templateFile);
}

void recordOpens(const wchar_t* record) {
    openRecord = record;
    realCreateFile = reinterpret_cast<CreateFileFunction>(
        redirectImport("CreateFileW", reinterpret_cast<void*>(&recordedCreateFile)));
    if (realCreateFile == nullptr) {
        ExitProcess(6);
    }
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring option = words != nullptr && count >= 3 ? words[1] : L"";
    if (option == L"--move-self-to" && count == 3) {
        moveSelfAway(words[2]);
    } else if (option == L"--pause-before-rename" && count == 3) {
        pauseName = words[2];
    } else if (option == L"--fail-reads-beyond" && count == 3) {
        failReadsBeyond(words[2]);
    } else if (option == L"--rename-answers" && count == 4) {
        answerRenames(words[2], words[3]);
    } else if (option == L"--record-opens" && count == 3) {
        recordOpens(words[2]);
    } else if (!option.empty()) {
        ExitProcess(2);
    }
    LocalFree(words);
    if (pauseName.empty()) {
        qp::selfInstall();
    } else {
        qp::selfInstall(pauseBeforeRename);
    }
    return 0;
}
