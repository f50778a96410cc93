// Thin wrappers over the kernel32 file and folder calls. Each reports success or failure and
// nothing more: callers that treat file work as best effort decide what a failure means.
#pragma once

#include "win/unique_resource.hpp"

#include <string>

namespace qp {

// True when something other than a folder is at `path` (a link followed), by its attributes.
[[nodiscard]] bool isFile(const std::wstring& path) noexcept;

// Creates `path` and every missing folder above it, one level at a time. True when the folder
// exists afterwards.
[[nodiscard]] bool createDirectories(const std::wstring& path) noexcept;

// Opens an existing file for reading; others may read it meanwhile, nobody may write it.
[[nodiscard]] UniqueFile openForReading(const std::wstring& path) noexcept;

// Removes what a failed earlier copy may have left at `path`, so that a new file can be created
// there: a file, also a read-only, hidden or system one, or a link of any kind, which is removed
// itself (never its target). A folder or a device is left alone. True when nothing is there
// afterwards.
[[nodiscard]] bool removeLeftover(const std::wstring& path) noexcept;

// Creates `path` as a new, ordinary file, open alone for reading, writing and renaming; fails
// when anything at all is there already, a link included (it is never followed).
[[nodiscard]] UniqueFile createNew(const std::wstring& path) noexcept;

// Reads `from` to its end and writes every byte to `to`. False on any read or short write.
[[nodiscard]] bool copyContent(HANDLE from, HANDLE to) noexcept;

// Flushes the file's data to the disk.
[[nodiscard]] bool flushFile(HANDLE file) noexcept;

// Renames the open file (opened with DELETE access) to the full path `to` in one step,
// replacing what is there: the file renamed is the one this handle wrote, whatever has happened
// to its old name meanwhile. With POSIX semantics where the file system has them (a target that
// others hold open with delete sharing is replaced all the same), else in the classic form, both
// requests built by win/rename_request.hpp; a target held open is tried again for about a second
// (win/rename_retry.hpp), so a scanner or Explorer reading it for a moment doesn't keep the new
// copy out. A running program is never replaced: that start takes the second longer and fails.
[[nodiscard]] bool renameOpenFile(HANDLE file, const std::wstring& to) noexcept;

// True when `path` (a link followed) is a regular file: not a folder, a device or a pipe.
[[nodiscard]] bool isRegularFileAt(const std::wstring& path) noexcept;

} // namespace qp
