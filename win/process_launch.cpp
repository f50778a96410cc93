#include "win/process_launch.hpp"

#include "win/command_line.hpp"
#include "win/environment.hpp"
#include "win/files.hpp"
#include "win/program_search.hpp"
#include "win/unique_resource.hpp"

#include <windows.h>

#include <algorithm>

namespace qp {
namespace {

// An attribute list that limits what the child inherits to the one handle at `handle`: without
// it, every inheritable handle of this process (another thread's pipe, say) would go to the child
// too. The list points at `handle`, which must stay where it is until the child is started.
[[nodiscard]] DWORD inheritOnly(HANDLE* handle, UniqueAttributeList& list) noexcept {
    SIZE_T size = 0;
    (void)InitializeProcThreadAttributeList(nullptr, 1, 0, &size); // asks for the size
    auto buffer = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(HeapAlloc(GetProcessHeap(), 0, size));
    if (buffer == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    if (!InitializeProcThreadAttributeList(buffer, 1, 0, &size)) {
        DWORD error = GetLastError();
        (void)HeapFree(GetProcessHeap(), 0, buffer); // a failure leaves nothing to do
        return error;
    }
    list.reset(buffer);
    if (!UpdateProcThreadAttribute(list.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handle,
                                   sizeof *handle, nullptr, nullptr)) {
        return GetLastError();
    }
    return ERROR_SUCCESS;
}

// The child's standard input, output and error: one inheritable handle on the null device.
[[nodiscard]] UniqueFile openNullDevice() noexcept {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return UniqueFile(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The child's current folder: the system folder, always there and on no removable drive.
// Inherited, the child (and what it starts in turn, like the browser that rundll32 opens) would
// hold the folder this program was started from, a download folder or a USB stick that then
// can't be ejected. Empty when the system won't say; the child then inherits this one's.
[[nodiscard]] std::wstring systemFolder() {
    std::wstring folder(MAX_PATH, L'\0');
    UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length >= folder.size()) {
        folder.resize(length); // too small: the length asked for includes the terminator
        length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    }
    folder.resize(length < folder.size() ? length : 0);
    return folder;
}

// Starts the program hidden in `folder` (empty: this process's); the application name is the full
// path, so Windows searches nothing.
[[nodiscard]] DWORD startHidden(const std::wstring& program, std::wstring& commandLine,
                                const std::wstring& folder, UniqueHandle& process) noexcept {
    UniqueFile nullDevice = openNullDevice();
    if (!nullDevice) {
        return GetLastError();
    }
    HANDLE inherited = nullDevice.get();
    UniqueAttributeList inherit;
    if (DWORD error = inheritOnly(&inherited, inherit)) {
        return error;
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = nullDevice.get();
    startup.StartupInfo.hStdOutput = nullDevice.get();
    startup.StartupInfo.hStdError = nullDevice.get();
    startup.lpAttributeList = inherit.get();
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &info)) {
        return GetLastError();
    }
    UniqueHandle thread(info.hThread);
    process.reset(info.hProcess);
    return ERROR_SUCCESS;
}

// The limit as WaitForSingleObject takes it: anything from INFINITE's value up waits for ever.
[[nodiscard]] DWORD waitMilliseconds(std::chrono::milliseconds limit) noexcept {
    if (limit.count() <= 0) {
        return 0;
    }
    return limit.count() >= INFINITE ? INFINITE : static_cast<DWORD>(limit.count());
}

} // namespace

std::uint32_t launchHidden(std::wstring_view program, const std::vector<std::wstring>& arguments,
                           LaunchMode mode, std::chrono::milliseconds waitLimit) noexcept {
    try {
        if (!isBareName(program)) {
            return ERROR_INVALID_PARAMETER;
        }
        std::vector<std::wstring> candidates = programCandidates(
            program, environmentVariable(L"PATH"), environmentVariable(L"PATHEXT"));
        auto found = std::find_if(candidates.begin(), candidates.end(), isFile);
        if (found == candidates.end()) {
            return ERROR_FILE_NOT_FOUND;
        }
        std::optional<std::wstring> commandLine = joinCommandLine(*found, arguments);
        if (!commandLine) {
            return ERROR_INVALID_PARAMETER;
        }
        UniqueHandle process;
        if (DWORD error = startHidden(*found, *commandLine, systemFolder(), process)) {
            return error;
        }
        if (mode == LaunchMode::startOnly) {
            return ERROR_SUCCESS;
        }
        switch (WaitForSingleObject(process.get(), waitMilliseconds(waitLimit))) {
        case WAIT_OBJECT_0:
            return ERROR_SUCCESS;
        case WAIT_TIMEOUT:
            return ERROR_TIMEOUT; // the child runs on; only its handle is closed
        default:
            return GetLastError();
        }
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY; // the only thing that throws here is allocation
    }
}

} // namespace qp
