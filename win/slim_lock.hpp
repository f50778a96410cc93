// The lock of data that several threads share. On Windows a slim reader/writer lock: one pointer,
// nothing to free, and no threads library linked in behind it (the standard mutexes bring
// winpthreads). Elsewhere, where the pure code is tested natively, the standard shared mutex.
// Either one serves std::lock_guard (exclusive) and std::shared_lock (shared).
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <shared_mutex>
#endif

namespace qp {

#if defined(_WIN32)
class SlimLock {
  public:
    constexpr SlimLock() noexcept = default;
    // Neither copied nor moved, like the standard mutexes: other threads wait on this address.
    SlimLock(const SlimLock&) = delete;
    SlimLock& operator=(const SlimLock&) = delete;

    void lock() noexcept { AcquireSRWLockExclusive(&lock_); }
    void unlock() noexcept { ReleaseSRWLockExclusive(&lock_); }
    void lock_shared() noexcept { AcquireSRWLockShared(&lock_); }
    void unlock_shared() noexcept { ReleaseSRWLockShared(&lock_); }

  private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};
#else
using SlimLock = std::shared_mutex;
#endif

} // namespace qp
