/*
 * Builds the byte buffer for a file rename request. renameRequestSize gives the buffer's length
 * from the target name's length, and writeRenameRequest accepts only a buffer of exactly that
 * length. It zeroes the buffer, writes the flags and the name's byte length as 32-bit values at
 * fixed offsets, then copies the name one UTF-16 unit at a time, leaving a zero unit after it.
 */
#include "win/rename_request.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace qp {
namespace {

constexpr std::size_t unitBytes = sizeof(char16_t);
constexpr std::size_t maxRequest = std::numeric_limits<std::uint32_t>::max();

void put32(std::span<std::byte> request, std::size_t at, std::uint32_t value) noexcept {
    // memcpy needs no alignment at `at` and writes the value in host byte order.
    std::memcpy(request.data() + at, &value, sizeof value);
}

} // namespace

std::uint32_t renameInfoClass(RenameForm form) noexcept {
    return form == RenameForm::posix ? renameInfo::posixClass : renameInfo::classicClass;
}

std::size_t renameRequestSize(std::size_t nameUnits) noexcept {
    const std::size_t fixed = renameInfo::fileNameOffset + unitBytes; // the terminator included
    // Dividing instead of multiplying keeps the check itself from overflowing. With 8-byte
    // pointers, fileNameOffset is 8 + 8 + 4 = 20, so fixed is 22, and a 3-unit name needs 28
    // bytes.
    if (nameUnits > (maxRequest - fixed) / unitBytes) {
        return 0;
    }
    return fixed + nameUnits * unitBytes;
}

bool writeRenameRequest(std::span<std::byte> request, RenameForm form,
                        std::wstring_view to) noexcept {
    const std::size_t size = renameRequestSize(to.size());
    if (size == 0 || request.size() != size) {
        return false;
    }
    // Zero first: the padding after the flags, the null root directory, the terminator.
    std::fill(request.begin(), request.end(), std::byte{0});
    const std::uint32_t flags = form == RenameForm::posix
                                    ? renameInfo::replaceIfExists | renameInfo::posixSemantics
                                    : renameInfo::replaceIfExists;
    put32(request, renameInfo::flagsOffset, flags);
    put32(request, renameInfo::fileNameLengthOffset,
          static_cast<std::uint32_t>(to.size() * unitBytes));
    // One UTF-16 unit per wchar_t, as Windows holds them (natively a wchar_t is wider).
    std::byte* name = request.data() + renameInfo::fileNameOffset;
    for (wchar_t unit : to) {
        // Where wchar_t is 32 bits, each one holds a single UTF-16 unit, so this keeps its low 16
        // bits.
        const auto utf16 = static_cast<char16_t>(unit);
        std::memcpy(name, &utf16, unitBytes);
        name += unitBytes;
    }
    return true;
}

} // namespace qp
