// How far the browser control is in starting, at startup and again after its process exited: one
// state with the data that belongs to it, changed only by the transitions below, each named for
// what happened. The UI thread makes every transition; the state itself is atomic, so any thread
// may ask whether the browser is ready.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <optional>

namespace qp::webview {

// The recovery policy's clock, which also times the tries to start the browser again.
[[nodiscard]] inline std::chrono::milliseconds recoveryClock() noexcept {
    return std::chrono::milliseconds(GetTickCount64());
}

enum class BrowserState {
    starting,       // the first start: the runtime's completions are awaited
    ready,          // the controller and the webview are there and take calls
    restartPending, // to be started again by the message loop: its process exited, or the wait
                    // after a failed try is over
    restarting,     // a start again is under way
    failed,         // a start ended without a browser; failure() says what that calls for
    waitingToRetry, // a start again failed; the message loop tries once more at retryDue()
};

// What a failed start calls for.
enum class StartFailure {
    runtimeMissing, // no runtime to start: the runtime-missing prompt
    tryAgain,       // another start after a wait, within the bound of recoveries
    fatal,          // exit status 1 at once, so never the failure of the failed state
};

class BrowserStart {
  public:
    [[nodiscard]] BrowserState state() const noexcept { return state_.load(); }
    [[nodiscard]] bool ready() const noexcept { return state() == BrowserState::ready; }
    [[nodiscard]] bool restarting() const noexcept { return state() == BrowserState::restarting; }
    // In the failed state: what the failure calls for.
    [[nodiscard]] StartFailure failure() const noexcept { return failure_; }
    // In waitingToRetry: when the next try is due, on recoveryClock; else none.
    [[nodiscard]] std::optional<std::chrono::milliseconds> retryDue() const noexcept {
        if (state() != BrowserState::waitingToRetry) {
            return std::nullopt;
        }
        return retryDue_;
    }
    // The starts again that failed since the browser was last ready.
    [[nodiscard]] unsigned failedRestarts() const noexcept { return failedRestarts_; }

    // starting or restarting -> ready.
    void becameReady() noexcept {
        failedRestarts_ = 0;
        state_.store(BrowserState::ready);
    }
    // starting or restarting -> failed, for `failure` (runtimeMissing or tryAgain).
    void startFailed(StartFailure failure) noexcept {
        if (restarting()) {
            ++failedRestarts_;
        }
        failure_ = failure;
        state_.store(BrowserState::failed);
    }
    // ready -> restartPending: the browser's process exited; the dead controller gets no calls.
    void browserExited() noexcept { state_.store(BrowserState::restartPending); }
    // restartPending -> restarting.
    void restartBegins() noexcept { state_.store(BrowserState::restarting); }
    // failed, when starting again -> waitingToRetry until `due`.
    void retryAt(std::chrono::milliseconds due) noexcept {
        retryDue_ = due;
        state_.store(BrowserState::waitingToRetry);
    }
    // waitingToRetry -> restartPending: the wait is over.
    void retryWaitOver() noexcept { state_.store(BrowserState::restartPending); }

  private:
    std::atomic<BrowserState> state_{BrowserState::starting};
    StartFailure failure_ = StartFailure::runtimeMissing;
    std::chrono::milliseconds retryDue_{0};
    unsigned failedRestarts_ = 0;
};

} // namespace qp::webview
