#pragma once

#include <cstdint>

// Scratch memory of one task (weight tables, work rows), freed when the scratch goes out of scope. It comes
// from the process heap even in the plug-in: resampling jobs run while their caller may block (the hosts'
// resample drivers), so they must never wait for the host's thread, as a request for host memory does.
// Throws std::bad_alloc when the heap has nothing.
class PixelScratch
{
public:
    explicit PixelScratch(std::uint64_t bytes);
    ~PixelScratch();

    PixelScratch(const PixelScratch&) = delete;
    PixelScratch& operator=(const PixelScratch&) = delete;

    template <typename V>
    V* As() const
    {
        return static_cast<V*>(block);
    }

    // Tests only: every request fails while starving is true (a job that runs out of memory).
    static void SetStarving(bool starving);
    // Tests only: the next n requests fail (from any thread), later ones succeed again.
    static void FailNextRequests(int n);

private:
    void* block;
};
