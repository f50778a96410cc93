// The shell's cross-thread task queue: any thread appends, the UI thread takes everything queued
// so far. Pure: standard library and the lock of win/slim_lock.hpp only.
#pragma once

#include "win/slim_lock.hpp"

#include <functional>
#include <vector>

namespace qp {

using Task = std::function<void()>;

class TaskQueue {
  public:
    // False when the task could not be stored (out of memory); it is then dropped.
    [[nodiscard]] bool push(Task task) noexcept;
    // Every task queued so far, in queue order; the queue is left empty. Tasks queued while the
    // caller runs these wait for the next call.
    [[nodiscard]] std::vector<Task> takeAll() noexcept;

  private:
    SlimLock lock_;
    std::vector<Task> tasks_;
};

} // namespace qp
