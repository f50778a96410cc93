// Runs a noexcept action when the scope ends, however it ends (return or unwinding).
#pragma once

#include <type_traits>
#include <utility>

namespace qp {

template <class Action>
class ScopeExit {
    static_assert(std::is_nothrow_invocable_v<Action&>, "the action runs during unwinding");

  public:
    explicit ScopeExit(Action action) noexcept : action_(std::move(action)) {}
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;
    ~ScopeExit() { action_(); }

  private:
    Action action_;
};

} // namespace qp
