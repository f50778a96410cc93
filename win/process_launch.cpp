#include "win/process_launch.hpp"

#include "win/command_line.hpp"
#include "win/environment.hpp"
#include "win/program_search.hpp"
#include "win/unique_resource.hpp"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <memory>

namespace qp {
namespace {

bool isFile(const std::wstring& path) noexcept {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// An attribute list that limits what the child inherits to one handle: without it, every
// inheritable handle of this process (another thread's pipe, say) would go to the child too.
// The list points at handle_, so the object stays where it was made.
class InheritOnly {
  public:
    InheritOnly() = default;
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;
    ~InheritOnly() {
        if (initialised_) {
            DeleteProcThreadAttributeList(list());
        }
    }

    [[nodiscard]] DWORD init(HANDLE handle) noexcept {
        handle_ = handle;
        SIZE_T size = 0;
        (void)InitializeProcThreadAttributeList(nullptr, 1, 0, &size); // asks for the size
        buffer_.reset(new (std::nothrow) std::byte[size]);
        if (!buffer_) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        if (!InitializeProcThreadAttributeList(list(), 1, 0, &size)) {
            return GetLastError();
        }
        initialised_ = true;
        if (!UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &handle_,
                                       sizeof handle_, nullptr, nullptr)) {
            return GetLastError();
        }
        return ERROR_SUCCESS;
    }

    [[nodiscard]] LPPROC_THREAD_ATTRIBUTE_LIST list() const noexcept {
        return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.get());
    }

  private:
    std::unique_ptr<std::byte[]> buffer_;
    bool initialised_ = false;
    HANDLE handle_ = nullptr;
};

// The child's standard input, output and error: one inheritable handle on the null device.
[[nodiscard]] UniqueFile openNullDevice() noexcept {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return UniqueFile(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Starts the program hidden; the application name is the full path, so Windows searches nothing.
[[nodiscard]] DWORD startHidden(const std::wstring& program, std::wstring& commandLine,
                                UniqueHandle& process) noexcept {
    UniqueFile nullDevice = openNullDevice();
    if (!nullDevice) {
        return GetLastError();
    }
    InheritOnly inherit;
    if (DWORD error = inherit.init(nullDevice.get())) {
        return error;
    }
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    startup.StartupInfo.hStdInput = nullDevice.get();
    startup.StartupInfo.hStdOutput = nullDevice.get();
    startup.StartupInfo.hStdError = nullDevice.get();
    startup.lpAttributeList = inherit.list();
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &startup.StartupInfo,
                        &info)) {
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
        if (DWORD error = startHidden(*found, *commandLine, process)) {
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
