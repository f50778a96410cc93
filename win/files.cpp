#include "win/files.hpp"

#include <memory>
#include <new>
#include <vector>

namespace qp {
namespace {

bool isDirectory(const std::wstring& path) noexcept {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool createOneLevel(const std::wstring& path) noexcept {
    return CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

} // namespace

bool createDirectories(const std::wstring& path) noexcept {
    try {
        // Walk up while the parent is missing, then create the missing levels top down.
        std::vector<std::wstring> missing; // deepest first
        std::wstring level = path;
        while (!createOneLevel(level)) {
            if (GetLastError() != ERROR_PATH_NOT_FOUND) {
                return false;
            }
            size_t separator = level.find_last_of(L'\\');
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
        return false;
    }
}

UniqueFile openForReading(const std::wstring& path) noexcept {
    return UniqueFile(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

UniqueFile createTruncated(const std::wstring& path) noexcept {
    return UniqueFile(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool copyContent(HANDLE from, HANDLE to) noexcept {
    constexpr DWORD bufferSize = 1 << 16;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[bufferSize]);
    if (!buffer) {
        return false;
    }
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(from, buffer.get(), bufferSize, &got, nullptr)) {
            return false;
        }
        if (got == 0) {
            return true; // end of file
        }
        DWORD written = 0;
        if (!WriteFile(to, buffer.get(), got, &written, nullptr) || written != got) {
            return false;
        }
    }
}

bool flushAndClose(UniqueFile& file) noexcept {
    if (!file) {
        return false;
    }
    bool flushed = FlushFileBuffers(file.get()) != 0;
    return CloseHandle(file.release()) != 0 && flushed;
}

bool replaceFile(const std::wstring& from, const std::wstring& to) noexcept {
    return MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool fileExists(const std::wstring& path) noexcept {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) != 0;
}

} // namespace qp
