/*
 * Decides how the window answers a failed browser process or a failed restart, and words the
 * diagnostic lines for both. RecoveryBudget keeps a sliding window of recovery times, oldest
 * first. respond spends one budget for browser exits and another for renderer exits, and
 * afterFailedRestart spends the browser budget too. The caller supplies every timestamp, and
 * browserReady resets the backoff and the held-folder clock.
 */
#include "shell/process_failure.hpp"

#include <algorithm>

namespace qp {

bool RecoveryBudget::take(std::chrono::milliseconds now) noexcept {
    std::size_t expired = 0;
    // Times are kept oldest first, so expiry stops at the first entry still live: with a 60 s
    // period, entries 70 s and 30 s old at now drop only the first.
    while (expired < count_ && now - taken_[expired] >= recoveryPeriod) {
        ++expired;
    }
    // Shifts the live times to the front so the slot after them is free; when nothing expired,
    // this moves every entry onto itself.
    std::move(taken_.begin() + static_cast<std::ptrdiff_t>(expired),
              taken_.begin() + static_cast<std::ptrdiff_t>(count_), taken_.begin());
    count_ -= expired;
    // A full budget refuses without recording now, so a refusal never pushes the window further
    // out.
    if (count_ == taken_.size()) {
        return false;
    }
    taken_[count_++] = now;
    return true;
}

FailureAction ProcessFailurePolicy::respond(std::int32_t kind,
                                            std::chrono::milliseconds now) noexcept {
    switch (kind) {
    case browserProcessExited:
        return browser_.take(now) ? FailureAction::recreate : FailureAction::giveUp;
    case renderProcessExited:
        // Past the bound the runtime's own error page stays.
        return renderer_.take(now) ? FailureAction::reload : FailureAction::report;
    default:
        // An unresponsive renderer is not reloaded: that would throw away the user's unsaved
        // work in the page, which may still come back.
        return FailureAction::report;
    }
}

RestartRetry ProcessFailurePolicy::afterFailedRestart(std::chrono::milliseconds now,
                                                      StartFailure why) noexcept {
    if (why == StartFailure::folderHeld) {
        // The held-folder clock starts at the first such failure, and only browserReady clears it;
        // these retries spend no budget.
        if (!heldSince_) {
            heldSince_ = now;
        }
        if (now - *heldSince_ >= recoveryPeriod) {
            return {false, std::chrono::milliseconds(0)};
        }
        return {true, std::chrono::milliseconds(restartRetryDelay)};
    }
    // This shares browser_ with respond, so browser exits and failed restarts count against the
    // same limit.
    if (!browser_.take(now)) {
        return {false, std::chrono::milliseconds(0)};
    }
    // Only maxRecoveries tries fit in the budget, so the shift stays small; capped all the same.
    const unsigned doublings = std::min(tries_, 6u);
    ++tries_;
    // tries_ 0, 1 and 2 give restartRetryDelay times 1, 2 and 4; from tries_ 6 on, the factor
    // stays 64.
    return {true, std::chrono::milliseconds(restartRetryDelay) * (1 << doublings)};
}

std::string processFailureText(std::int32_t kind, FailureAction action) {
    const std::string bound = std::to_string(maxRecoveries) + " times within " +
                              std::to_string(recoveryPeriod.count()) + " seconds";
    switch (kind) {
    case browserProcessExited:
        return action == FailureAction::recreate
                   ? "WebView2 browser process exited; starting the browser again"
                   : "WebView2 browser process exited after restarting " + bound + "; giving up";
    case renderProcessExited:
        return action == FailureAction::reload
                   ? "WebView2 render process exited; reloading the page"
                   : "WebView2 render process exited after reloading " + bound +
                         "; leaving its error page";
    case renderProcessUnresponsive:
        return "WebView2 render process unresponsive";
    default:
        return "WebView2 process failed, kind " + std::to_string(kind);
    }
}

std::string restartFailureText(const RestartRetry& retry, StartKind start, StartFailure why) {
    const std::string failed = start == StartKind::first ? "Starting the browser failed"
                                                         : "Starting the browser again failed";
    const std::string period = std::to_string(recoveryPeriod.count()) + " seconds";
    if (why == StartFailure::folderHeld) {
        // The held-folder text names only the period, since those retries are not counted.
        return retry.again
                   ? failed + ": its user data folder is in use; trying again in " +
                         std::to_string(retry.wait.count()) + " ms"
                   : failed + ": its user data folder is in use after " + period + "; giving up";
    }
    if (retry.again) {
        return failed + "; trying again in " + std::to_string(retry.wait.count()) + " ms";
    }
    return failed + " after " + (start == StartKind::first ? "trying " : "restarting ") +
           std::to_string(maxRecoveries) + " times within " + period + "; giving up";
}

} // namespace qp
