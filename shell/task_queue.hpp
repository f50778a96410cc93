// The shell's cross-thread task queue: any thread appends, the UI thread takes the tasks in queue
// order, a bounded number at a time. Pure: standard library and the lock of win/slim_lock.hpp only.
#pragma once

#include "win/slim_lock.hpp"

#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

namespace qp {

using Task = std::function<void()>;

class TaskQueue {
  public:
    // False when the task could not be stored (out of memory); it is then dropped.
    [[nodiscard]] bool push(Task task) noexcept;
    // The first `most` tasks queued so far (all of them when fewer), in queue order; the rest
    // stay queued, in order, before any queued later. Tasks queued while the caller runs these
    // wait for the next call.
    [[nodiscard]] std::vector<Task> take(std::size_t most) noexcept;
    [[nodiscard]] bool empty() noexcept;

  private:
    SlimLock lock_;
    std::deque<Task> tasks_;
};

} // namespace qp
