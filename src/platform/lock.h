// The lock type of the library's process-wide state. MinGW's std::mutex
// allocates its lock on first use and throws when that fails, which must
// not happen inside an exported function; a slim reader/writer lock needs
// no allocation.
#pragma once

#if defined(_WIN32)
#include <windows.h>

namespace zuclr {
class PlatformLock {
public:
    void lock() { AcquireSRWLockExclusive(&lock_); }
    void unlock() { ReleaseSRWLockExclusive(&lock_); }

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
};
}  // namespace zuclr
#else
#include <mutex>

namespace zuclr {
using PlatformLock = std::mutex;
}  // namespace zuclr
#endif
