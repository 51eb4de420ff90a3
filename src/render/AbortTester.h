#pragma once

// The abort query of one render: the host answers for final renders, the preview for previews. Called from
// worker threads at every check point (at least once per row, column, level or plane), so answers come from
// an atomic flag, never from the host directly.
class AbortTester
{
public:
    virtual bool IsAborted() const = 0;
    // Raises RenderAbortException when IsAborted would answer true.
    virtual void CheckAbort() const = 0;
    virtual ~AbortTester() = default;
};
