/*
 * Merges one task's code by severity, replacing the accumulated result only where the new code
 * outranks it.
 */
#include "render/CombineTaskResults.h"

void CombineTaskResults(VlResult& accumulated, const VlResult& taskResult)
{
    switch (taskResult.Code())
    {
    case VlResult::OutOfMemory:
        accumulated = VlResult::OutOfMemory;
        break;
    case VlResult::Failure:
        if (accumulated == VlResult::Success || accumulated == VlResult::Cancelled)
        {
            accumulated = VlResult::Failure;
        }
        break;
    case VlResult::Cancelled:
        if (accumulated == VlResult::Success)
        {
            accumulated = VlResult::Cancelled;
        }
        break;
    // Success and any code not listed leave the accumulated result unchanged.
    default:
        break;
    }
}
