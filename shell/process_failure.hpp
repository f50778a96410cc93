// What the window does when one of the browser's processes fails, and how often it may recover.
// Pure: the caller passes the time, so the bound is unit-tested natively with a clock of its own.
#pragma once

#include "product/identity.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qp {

// The runtime's kinds of process failure that the window treats apart; every other kind is a
// diagnostic only. A frame's renderer that exits is not restarted by the runtime (its frames show
// an error page, the main frame keeps working, so the page can recover its frames itself); the
// GPU, utility and other helper processes are restarted by the runtime on its own.
inline constexpr std::int32_t browserProcessExited = 0;
inline constexpr std::int32_t renderProcessExited = 1;
inline constexpr std::int32_t renderProcessUnresponsive = 2;

enum class FailureAction {
    recreate, // a new environment and controller in the same window, set up as at startup
    reload,   // the page is loaded again
    report,   // the diagnostic line only
    giveUp,   // the diagnostic line, then exit status 1
};

// At most maxRecoveries within any recoveryPeriod (a sliding window of time).
class RecoveryBudget {
  public:
    // True, and counted, when one more recovery is allowed at `now`; false counts nothing.
    [[nodiscard]] bool take(std::chrono::milliseconds now) noexcept;

  private:
    std::array<std::chrono::milliseconds, maxRecoveries> taken_{}; // oldest first
    std::size_t count_ = 0;
};

// After a start of the browser again failed: try once more after `wait`, or give up.
struct RestartRetry {
    bool again = false;
    std::chrono::milliseconds wait{0};
};

// Why a start failed, as far as its retry cares.
enum class StartFailure {
    crash,      // anything but the one below: one more recovery of the browser
    folderHeld, // the user data folder is still held by a browser that has not exited yet
};

// One budget per kind that is recovered: a crashing renderer doesn't use up the browser's.
class ProcessFailurePolicy {
  public:
    [[nodiscard]] FailureAction respond(std::int32_t kind, std::chrono::milliseconds now) noexcept;
    // A start of the browser failed at `now` (a browser that has just crashed may fail to start
    // once: the runtime is being updated, or it crashes again). Another try is one more recovery
    // of the browser, counted at `now`; its wait is restartRetryDelay, doubled for each counted
    // try since the browser was last ready. A try refused is not counted. A start that failed as
    // the user data folder was still held is no crash: it is tried again after restartRetryDelay,
    // without counting, for as long as the folder has been held less than recoveryPeriod.
    [[nodiscard]] RestartRetry afterFailedRestart(std::chrono::milliseconds now,
                                                  StartFailure why = StartFailure::crash) noexcept;
    // The browser was started again: the next failure waits restartRetryDelay again.
    void browserReady() noexcept {
        tries_ = 0;
        heldSince_.reset();
    }

  private:
    RecoveryBudget browser_;
    RecoveryBudget renderer_;
    unsigned tries_ = 0;                                 // since the browser was last ready
    std::optional<std::chrono::milliseconds> heldSince_; // the first held-folder failure since
};

// The diagnostic line for a failure of this kind answered with this action.
[[nodiscard]] std::string processFailureText(std::int32_t kind, FailureAction action);

// Which start failed: the first one at startup, or one after the browser's process exited.
enum class StartKind { first, again };

// The diagnostic line for a failed start answered with this retry.
[[nodiscard]] std::string restartFailureText(const RestartRetry& retry,
                                             StartKind start = StartKind::again,
                                             StartFailure why = StartFailure::crash);

} // namespace qp
