// What the window does when one of the browser's processes fails, and how often it may recover.
// Pure: the caller passes the time, so the bound is unit-tested natively with a clock of its own.
#pragma once

#include "product/identity.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qp {

// The runtime's kinds of process failure that the window treats apart; every other kind (frame
// renderers, GPU, utility and the like) is restarted by the runtime itself.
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

// One budget per kind that is recovered: a crashing renderer doesn't use up the browser's.
class ProcessFailurePolicy {
  public:
    [[nodiscard]] FailureAction respond(std::int32_t kind, std::chrono::milliseconds now) noexcept;
    // A start again after the browser's process exited failed at `now` (a browser that has just
    // crashed may fail to start once: its user data folder is still being released, or the
    // runtime is being updated). Another try is one more recovery of the browser, counted at
    // `now`; its wait is restartRetryDelay, doubled for each try since the browser was last
    // ready. A try refused is not counted.
    [[nodiscard]] RestartRetry afterFailedRestart(std::chrono::milliseconds now) noexcept;
    // The browser was started again: the next failure waits restartRetryDelay again.
    void browserReady() noexcept { tries_ = 0; }

  private:
    RecoveryBudget browser_;
    RecoveryBudget renderer_;
    unsigned tries_ = 0; // since the browser was last ready
};

// The diagnostic line for a failure of this kind answered with this action.
[[nodiscard]] std::string processFailureText(std::int32_t kind, FailureAction action);

// The diagnostic line for a failed start again answered with this retry.
[[nodiscard]] std::string restartFailureText(const RestartRetry& retry);

} // namespace qp
