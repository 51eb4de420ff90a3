#pragma once

#include "render/SampleRows.h"

namespace halvo
{

// Focus-weighted sums of pixel positions over part of the focus plane, from which the blur takes the
// Zoom centre (sumX / sumWeight, sumY / sumWeight). Accumulated in double: over a large strip, float sums
// stop growing once they dwarf each added term.
struct FocusCentroidSums
{
    double sumX = 0.0;
    double sumY = 0.0;
    double sumWeight = 0.0;
};

// The sums over every pixel of plane, with x and y in the plane's coordinates, rows added from the top.
inline FocusCentroidSums SumFocusCentroid(const SampleRows<const float>& plane)
{
    FocusCentroidSums sums;
    for (int y = plane.rect.top; y < plane.rect.bottom; ++y)
    {
        const float* f = plane.Row(y);
        double rowX = 0.0;
        double rowWeight = 0.0;
        for (int x = plane.rect.left; x < plane.rect.right; ++x, f += plane.pixelStep)
        {
            rowX += double(x) * double(*f);
            rowWeight += double(*f);
        }
        sums.sumX += rowX;
        sums.sumY += double(y) * rowWeight;
        sums.sumWeight += rowWeight;
    }
    return sums;
}

} // namespace halvo
