// What stands at a path, told from the attributes Windows reports for it, for the install steps
// that must never write through a link or into a folder. Pure: the attribute values are Windows'
// own, repeated here so that the rules build and are tested natively.
#pragma once

#include <cstdint>

namespace qp {

namespace attribute {
inline constexpr std::uint32_t readOnly = 0x1;
inline constexpr std::uint32_t hidden = 0x2;
inline constexpr std::uint32_t system = 0x4;
inline constexpr std::uint32_t directory = 0x10;
inline constexpr std::uint32_t device = 0x40;
inline constexpr std::uint32_t reparsePoint = 0x400; // symbolic links, junctions and the like
} // namespace attribute

// What to do with a leftover entry at a name that is about to be created anew.
enum class Leftover {
    keep,            // a folder or a device: not ours to remove; the creation then fails
    remove,          // a file, or a link of any kind (the link itself, never its target)
    clearThenRemove, // the same, once its read-only, hidden and system attributes are cleared
};

// `attributes` are those of the entry itself, as opened without following a link.
[[nodiscard]] Leftover leftoverAction(std::uint32_t attributes) noexcept;

// A regular file: on disk (GetFileType's FILE_TYPE_DISK), neither a folder nor a device.
[[nodiscard]] bool isRegularFile(std::uint32_t attributes, bool onDisk) noexcept;

} // namespace qp
