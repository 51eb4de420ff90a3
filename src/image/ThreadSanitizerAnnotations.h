#pragma once

// Happens-before edges that ThreadSanitizer cannot see for itself. Debian's Qt is not built with the
// sanitizer, so the synchronisation inside QThreadPool, QtConcurrent and QFutureInterface (their mutexes and
// wait conditions live in the uninstrumented libraries) is invisible to it, and every object handed to a pool
// job and back would look raced. Code that hands work to the pool through Qt restates the edges Qt provides:
// HappensBefore on an object before the handover, HappensAfter on it where the other thread takes over.
// Without ThreadSanitizer both compile to nothing.

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>

#include <atomic>
#endif

namespace halvo
{

inline void HappensBefore([[maybe_unused]] const void* object)
{
#if defined(__SANITIZE_THREAD__)
    // The compiler knows the sanitizer's entry points and would move memory accesses across them.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    __tsan_release(const_cast<void*>(object));
#endif
}

inline void HappensAfter([[maybe_unused]] const void* object)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(object));
    std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

} // namespace halvo
