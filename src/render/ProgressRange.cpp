/*
 * Rescales progress linearly and forwards it at once: in the range 0.2 to 0.6, one half arrives as
 * 0.4.
 */
#include "render/ProgressRange.h"

void ProgressRange::SetRange(ProgressUpdateSink* newTarget, double newFrom, double newTo)
{
    target = newTarget;
    from = newFrom;
    to = newTo;
}

void ProgressRange::Update(double fraction)
{
    if (target != nullptr)
    {
        target->Update(from + (to - from) * fraction);
    }
}
