// Thin wrappers over the kernel32 file and folder calls. Each reports success or failure and
// nothing more: callers that treat file work as best effort decide what a failure means.
#pragma once

#include "win/unique_resource.hpp"

#include <string>

namespace qp {

// Creates `path` and every missing folder above it, one level at a time. True when the folder
// exists afterwards.
[[nodiscard]] bool createDirectories(const std::wstring& path) noexcept;

// Opens an existing file for reading; others may read it meanwhile, nobody may write it.
[[nodiscard]] UniqueFile openForReading(const std::wstring& path) noexcept;

// Opens `path` for reading and writing, alone, as an ordinary file: created when absent,
// truncated to zero length when present.
[[nodiscard]] UniqueFile createTruncated(const std::wstring& path) noexcept;

// Reads `from` to its end and writes every byte to `to`. False on any read or short write.
[[nodiscard]] bool copyContent(HANDLE from, HANDLE to) noexcept;

// Flushes the file's data to the disk and closes it; the file is closed whatever the outcome.
[[nodiscard]] bool flushAndClose(UniqueFile& file) noexcept;

// Renames `from` to `to` in one step, replacing `to` if it exists, and returns only once the
// rename is on the disk.
[[nodiscard]] bool replaceFile(const std::wstring& from, const std::wstring& to) noexcept;

// True when the file information of `path` can be read.
[[nodiscard]] bool fileExists(const std::wstring& path) noexcept;

} // namespace qp
