#include "win/file_kind.hpp"

namespace qp {
namespace {

constexpr std::uint32_t protection = attribute::readOnly | attribute::hidden | attribute::system;

} // namespace

Leftover leftoverAction(std::uint32_t attributes) noexcept {
    // A link to a folder carries the directory attribute too; it is still only a link.
    bool link = (attributes & attribute::reparsePoint) != 0;
    if (!link && (attributes & (attribute::directory | attribute::device)) != 0) {
        return Leftover::keep;
    }
    // Windows refuses to delete a read-only entry; hidden and system go with it.
    return (attributes & protection) != 0 ? Leftover::clearThenRemove : Leftover::remove;
}

bool isRegularFile(std::uint32_t attributes, bool onDisk) noexcept {
    return onDisk && (attributes & (attribute::directory | attribute::device)) == 0;
}

} // namespace qp
