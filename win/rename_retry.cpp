/*
 * Turns a failed rename's Win32 error, its form and the time already waited into one decision:
 * fall back to the classic form, retry after a wait, or give up.
 */
#include "win/rename_retry.hpp"

#include <algorithm>

namespace qp {

RenameDecision afterRenameFailure(std::uint32_t error, RenameForm form,
                                  std::chrono::milliseconds waited) noexcept {
    using namespace std::chrono_literals;
    using Next = RenameDecision::Next;
    const bool unsupported = error == win32error::invalidParameter ||
                             error == win32error::notSupported ||
                             error == win32error::invalidFunction;
    if (unsupported) {
        // The classic form has no older form below it, so it gives up.
        return {form == RenameForm::posix ? Next::fallBack : Next::giveUp, 0ms};
    }
    const bool held = error == win32error::accessDenied || error == win32error::sharingViolation;
    if (!held || waited >= renameRetryLimit) {
        return {Next::giveUp, 0ms};
    }
    // 25, 25, 50, 100, 200, 200 ... ms: a scanner lets go within tens of milliseconds, Explorer
    // reading an icon within a few hundred.
    const auto wait = std::min(std::clamp(waited, 25ms, 200ms), renameRetryLimit - waited);
    // Having waited 900 ms, the clamp gives 200 ms but the limit leaves 100 ms, so this waits 100
    // ms.
    return {Next::retry, wait};
}

} // namespace qp
