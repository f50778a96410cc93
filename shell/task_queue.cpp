#include "shell/task_queue.hpp"

#include <mutex>
#include <utility>

namespace qp {

bool TaskQueue::push(Task task) noexcept {
    try {
        std::lock_guard lock(lock_);
        tasks_.push_back(std::move(task));
        return true;
    } catch (...) {
        return false;
    }
}

std::vector<Task> TaskQueue::takeAll() noexcept {
    std::lock_guard lock(lock_);
    return std::exchange(tasks_, {});
}

} // namespace qp
