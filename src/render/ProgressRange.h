#pragma once

#include "image/ProgressUpdateSink.h"

// Maps progress into the sub-range [from, to] of another sink: a fraction x reaches the target as
// from + (to - from) * x. Without a target, reports go nowhere.
class ProgressRange : public ProgressUpdateSink
{
public:
    ProgressRange() = default;
    ProgressRange(ProgressUpdateSink* target, double from, double to) : target(target), from(from), to(to) {}

    void SetRange(ProgressUpdateSink* newTarget, double newFrom, double newTo);
    void Update(double fraction) override;

    ProgressUpdateSink* target = nullptr;
    double from = 0.0;
    double to = 1.0;
};
