#pragma once

// Receives progress as a fraction from 0 (start) to 1 (done). Called on the thread that does the work; an
// implementation that is read from another thread stores atomically.
class ProgressUpdateSink
{
public:
    virtual void Update(double fraction) = 0;
    virtual ~ProgressUpdateSink() = default;
};
