// When the rename that puts a new copy over an installed program fails: whether to try the older
// form of the rename, to wait and try again, or to give up. Virus scanners, the search indexer and
// Explorer reading the icon open a program file for a moment; the rename outlasts them with short
// waits, about a second in all. Pure: the error values are Windows' own, repeated here so that the
// decisions build and are tested natively.
#pragma once

#include <chrono>
#include <cstdint>

namespace qp {

namespace win32error {
inline constexpr std::uint32_t invalidFunction = 1;
inline constexpr std::uint32_t accessDenied = 5;
inline constexpr std::uint32_t sharingViolation = 32;
inline constexpr std::uint32_t notSupported = 50;
inline constexpr std::uint32_t invalidParameter = 87;
} // namespace win32error

enum class RenameForm {
    posix,   // FileRenameInfoEx, replace if exists with POSIX semantics: a target others hold open
             // with delete sharing is replaced all the same
    classic, // FileRenameInfo with ReplaceIfExists, where the file system has no POSIX form
};

// The longest time the rename waits in all, the sum of its waits.
inline constexpr std::chrono::milliseconds renameRetryLimit{1000};

struct RenameDecision {
    enum class Next { fallBack, retry, giveUp };
    Next next = Next::giveUp;
    std::chrono::milliseconds wait{0}; // before the retry
};

// After a try in `form` failed with `error`, having waited `waited` so far. The POSIX form falls
// back to the classic one, at once, only where it is not supported (never on access denied). A
// target held open (access denied, a sharing violation) is tried again after a wait that starts
// short and doubles up to 200 ms, while the waits stay within renameRetryLimit. Anything else, a
// folder in the way, a missing path, ends the rename.
[[nodiscard]] RenameDecision afterRenameFailure(std::uint32_t error, RenameForm form,
                                                std::chrono::milliseconds waited) noexcept;

} // namespace qp
