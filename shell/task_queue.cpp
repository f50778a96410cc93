/*
 * Keeps the tasks in a deque behind one lock, which each method holds for its whole body: push
 * appends at the back, and take moves a prefix out and then erases it.
 */
#include "shell/task_queue.hpp"

#include <algorithm>
#include <iterator>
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

std::vector<Task> TaskQueue::take(std::size_t most) noexcept {
    std::lock_guard lock(lock_);
    // The count is capped at the queue's size, so take(0) or an empty queue gives an empty list.
    const auto count = static_cast<std::ptrdiff_t>(std::min(most, tasks_.size()));
    try {
        std::vector<Task> taken(std::make_move_iterator(tasks_.begin()),
                                std::make_move_iterator(tasks_.begin() + count));
        tasks_.erase(tasks_.begin(), tasks_.begin() + count);
        return taken;
    } catch (...) {
        return {}; // out of memory for the list: the tasks stay queued for a later call
    }
}

bool TaskQueue::empty() noexcept {
    std::lock_guard lock(lock_);
    return tasks_.empty();
}

} // namespace qp
