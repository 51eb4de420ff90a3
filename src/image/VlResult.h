#pragma once

// The outcome that crosses every boundary where work can fail: between the filter and its host, between
// render tasks and their driver, between resampling jobs and their caller. Only four values exist; any other
// code coming from a host, a library or a catch block is reduced to one of them on construction.
class VlResult
{
public:
    enum : int
    {
        Success = 0,
        Cancelled = 1,
        Failure = -1,
        OutOfMemory = -108,
    };

    VlResult() = default;

    // -1..1 and -108 are kept, the host's user cancel (-128) becomes 1, its out-of-memory (-12100)
    // becomes -108, and anything else is a failure.
    VlResult(int code) : code(Reduce(code)) {}

    operator int() const { return code; }
    int Code() const { return code; }

    bool IsSuccess() const { return code == Success; }

private:
    static constexpr int Reduce(int code)
    {
        if (code >= -1 && code <= 1)
        {
            return code;
        }
        if (code == OutOfMemory)
        {
            return OutOfMemory;
        }
        if (code == -128)
        {
            return Cancelled;
        }
        if (code == -12100)
        {
            return OutOfMemory;
        }
        return Failure;
    }

    int code = Success;
};
