// The request that renames an open file over another (SetFileInformationByHandle's buffer), built
// as bytes for either form of the rename: FileRenameInfoEx with its flags where the file system
// has POSIX semantics, FileRenameInfo with ReplaceIfExists where it has not. Both share one
// layout, FILE_RENAME_INFO's, whose first field the newer form reads as a DWORD of flags and the
// older one as a BOOLEAN. Pure: the classes, flags and offsets are Windows' own, repeated here so
// that the request builds and is tested natively; win/files.cpp checks them against the headers.
#pragma once

#include "win/rename_retry.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qp {

namespace renameInfo {
inline constexpr std::uint32_t classicClass = 3;      // FileRenameInfo
inline constexpr std::uint32_t posixClass = 22;       // FileRenameInfoEx (Windows 10 1607 on)
inline constexpr std::uint32_t replaceIfExists = 0x1; // FILE_RENAME_FLAG_REPLACE_IF_EXISTS, TRUE
inline constexpr std::uint32_t posixSemantics = 0x2;  // FILE_RENAME_FLAG_POSIX_SEMANTICS
// The flags (or the BOOLEAN) first, then the root directory handle at the handle's alignment,
// the name's length in bytes and the name itself.
inline constexpr std::size_t flagsOffset = 0;
inline constexpr std::size_t rootDirectoryOffset = sizeof(void*);
inline constexpr std::size_t fileNameLengthOffset = rootDirectoryOffset + sizeof(void*);
inline constexpr std::size_t fileNameOffset = fileNameLengthOffset + sizeof(std::uint32_t);
} // namespace renameInfo

// The information class that carries the request in `form`.
[[nodiscard]] std::uint32_t renameInfoClass(RenameForm form) noexcept;

// The size of the request for a target of `nameUnits` UTF-16 units: the fields, the name and a
// terminating zero after it (Windows reads the name up to FileNameLength; the zero is there for
// the path conversion that reads a zero-terminated string). 0 when it would not fit the DWORD
// that SetFileInformationByHandle takes.
[[nodiscard]] std::size_t renameRequestSize(std::size_t nameUnits) noexcept;

// Writes every byte of the request in `form` to rename onto the full path `to` (UTF-16 units,
// no terminator) into `request`, which must be renameRequestSize(to.size()) bytes: replace if
// exists (with POSIX semantics in that form), no root directory, FileNameLength in bytes without
// the terminator, the name, the terminator. False, with nothing written, for a buffer of another
// size or a name too long for the request.
[[nodiscard]] bool writeRenameRequest(std::span<std::byte> request, RenameForm form,
                                      std::wstring_view to) noexcept;

} // namespace qp
