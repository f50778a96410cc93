/*
 * Wraps the kernel32 file calls that install steps build on, each reporting only success or
 * failure. The pure rules they use (file_kind for what stands at a path, rename_request and
 * rename_retry for renaming) repeat Windows constants and layouts; the static checks below tie
 * those copies to the SDK's. createNew opens its file with DELETE access and sharing 0, which is
 * what renameOpenFile needs to rename that same handle later, and removeLeftover can clear a name
 * beforehand so that CREATE_NEW does not fail on an earlier copy's remains.
 */
#include "win/files.hpp"

#include "win/file_kind.hpp"
#include "win/rename_request.hpp"
#include "win/rename_retry.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <vector>

namespace qp {
namespace {

// If any copied constant differs from the SDK's value, these checks fail the build.
static_assert(attribute::readOnly == FILE_ATTRIBUTE_READONLY &&
              attribute::hidden == FILE_ATTRIBUTE_HIDDEN &&
              attribute::system == FILE_ATTRIBUTE_SYSTEM &&
              attribute::directory == FILE_ATTRIBUTE_DIRECTORY &&
              attribute::device == FILE_ATTRIBUTE_DEVICE &&
              attribute::reparsePoint == FILE_ATTRIBUTE_REPARSE_POINT);
static_assert(win32error::invalidFunction == ERROR_INVALID_FUNCTION &&
              win32error::accessDenied == ERROR_ACCESS_DENIED &&
              win32error::sharingViolation == ERROR_SHARING_VIOLATION &&
              win32error::notSupported == ERROR_NOT_SUPPORTED &&
              win32error::invalidParameter == ERROR_INVALID_PARAMETER);

// The rename request's layout against the header's; FileRenameInfoEx, declared only for some
// target versions (and by some headers at another value), is not taken from it.
static_assert(renameInfo::classicClass == static_cast<std::uint32_t>(FileRenameInfo));
// The buffer laid out by renameInfo's offsets is handed straight to SetFileInformationByHandle as
// a FILE_RENAME_INFO, so every field must sit where the header puts it.
static_assert(offsetof(FILE_RENAME_INFO, ReplaceIfExists) == renameInfo::flagsOffset &&
              offsetof(FILE_RENAME_INFO, RootDirectory) == renameInfo::rootDirectoryOffset &&
              offsetof(FILE_RENAME_INFO, FileNameLength) == renameInfo::fileNameLengthOffset &&
              offsetof(FILE_RENAME_INFO, FileName) == renameInfo::fileNameOffset);
// The path's wchar_t text goes into the request's UTF-16 file name unchanged, which holds only
// when both are 16 bits wide.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

// INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so the failure value must
// be ruled out first.
bool isDirectory(const std::wstring& path) noexcept {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// An entry already there counts as success; whether it is a folder is checked once, at the end of
// createDirectories.
bool createOneLevel(const std::wstring& path) noexcept {
    return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

} // namespace

bool isFile(const std::wstring& path) noexcept {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool createDirectories(const std::wstring& path) noexcept {
    try {
        // Walk up while the parent is missing, then create the missing levels top down.
        std::vector<std::wstring> missing; // deepest first
        std::wstring level = path;
        // Example: for C:\a\b\c with only C:\a present, C:\a\b\c and C:\a\b fail with
        // ERROR_PATH_NOT_FOUND and are stacked; C:\a succeeds, then C:\a\b and C:\a\b\c are
        // created in that order.
        while (!createOneLevel(level)) {
            if (GetLastError() != ERROR_PATH_NOT_FOUND) {
                return false;
            }
            size_t separator = level.find_last_of(L'\\');
            // No separator, or only a leading one, leaves no parent to climb to.
            if (separator == std::wstring::npos || separator == 0) {
                return false;
            }
            missing.push_back(level);
            level.resize(separator);
        }
        for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
            if (!createOneLevel(*it)) {
                return false;
            }
        }
        // ERROR_ALREADY_EXISTS is also what a file in the way gives.
        return isDirectory(path);
    } catch (...) {
        // Only the vector or string growing can throw here.
        return false;
    }
}

UniqueFile openForReading(const std::wstring& path) noexcept {
    return UniqueFile(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

bool removeLeftover(const std::wstring& path) noexcept {
    // The entry itself, whatever it is: a link is opened, never followed, and a folder (or a link
    // to one) can be opened only with backup semantics.
    UniqueFile entry(
        CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // Nothing at the path is the result wanted.
    if (!entry) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    // Read through the handle, so these are the entry's own attributes, never a link target's.
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(entry.get(), FileBasicInfo, &basic, sizeof basic)) {
        return false;
    }
    switch (leftoverAction(basic.FileAttributes)) {
    case Leftover::keep:
        return false;
    case Leftover::clearThenRemove: {
        FILE_BASIC_INFO cleared{}; // zero times: left as they are
        // Clearing read-only first is needed: a delete disposition on a read-only entry is
        // refused.
        cleared.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        if (!SetFileInformationByHandle(entry.get(), FileBasicInfo, &cleared, sizeof cleared)) {
            return false;
        }
        break;
    }
    case Leftover::remove:
        break;
    }
    // The entry is only marked for deletion; it goes once this handle and any others open on it
    // are closed.
    FILE_DISPOSITION_INFO disposition{TRUE};
    return SetFileInformationByHandle(entry.get(), FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

UniqueFile createNew(const std::wstring& path) noexcept {
    return UniqueFile(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                  nullptr));
}

bool copyContent(HANDLE from, HANDLE to) noexcept {
    constexpr DWORD bufferSize = 1 << 16;
    // Allocated without throwing so the function can stay noexcept; 64 KiB is too large for a
    // comfortable stack buffer.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[bufferSize]);
    if (!buffer) {
        return false;
    }
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from, buffer.get(), bufferSize, &got, nullptr)) {
            return false;
        }
        // On a synchronous handle, a successful read of zero bytes is the end of the file.
        if (got == 0) {
            return true; // end of file
        }
        DWORD written = 0;
        // A write that takes fewer bytes than were read is treated as a failure rather than
        // retried.
        if (!WriteFile(to, buffer.get(), got, &written, nullptr) || written != got) {
            return false;
        }
    }
}

bool flushFile(HANDLE file) noexcept {
    return FlushFileBuffers(file) != 0;
}

bool renameOpenFile(HANDLE file, const std::wstring& to) noexcept {
    const size_t size = renameRequestSize(to.size());
    // A size of zero means no request can be built for this name.
    if (size == 0) {
        return false;
    }
    std::unique_ptr<std::byte[]> buffer(new (std::nothrow) std::byte[size]);
    if (!buffer) {
        return false;
    }
    const std::span<std::byte> request(buffer.get(), size);
    // POSIX form first; a fallBack decision switches to the classic form and tries again at once,
    // without waiting.
    RenameForm form = RenameForm::posix;
    // The total slept so far, so that afterRenameFailure can stop the retries at its limit.
    std::chrono::milliseconds waited{0};
    for (;;) {
        // The request is rewritten on each pass because the form may have changed.
        if (!writeRenameRequest(request, form, to)) {
            return false;
        }
        const auto kind = static_cast<FILE_INFO_BY_HANDLE_CLASS>(renameInfoClass(form));
        if (SetFileInformationByHandle(file, kind, buffer.get(), static_cast<DWORD>(size))) {
            return true;
        }
        const RenameDecision decision = afterRenameFailure(GetLastError(), form, waited);
        switch (decision.next) {
        case RenameDecision::Next::fallBack:
            form = RenameForm::classic;
            break;
        case RenameDecision::Next::retry:
            Sleep(static_cast<DWORD>(decision.wait.count()));
            waited += decision.wait;
            break;
        case RenameDecision::Next::giveUp:
            return false;
        }
    }
}

bool isRegularFileAt(const std::wstring& path) noexcept {
    // Attributes only: nothing is read, and others may do anything with the file meanwhile.
    UniqueFile file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    // The information is read only after the open succeeds, and the attributes are looked at only
    // if that read succeeds too.
    return file && GetFileInformationByHandle(file.get(), &information) &&
           isRegularFile(information.dwFileAttributes, GetFileType(file.get()) == FILE_TYPE_DISK);
}

} // namespace qp
