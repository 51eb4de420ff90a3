#pragma once

#include "image/ProgressUpdateSink.h"
#include "image/SingleChannelImage.h"
#include "render/AbortTester.h"
#include "render/ImageRows.h"
#include "render/RasterizeFocusRegions.h"
#include "render/RegionList.h"
#include "render/SelectionCoverage.h"

// Fills the region vignette's weight plane over its own rectangle: 1 where the image stays untouched
// (inside the selection, or inverted outside it, and inside the regions), 0 where the vignette applies in
// full. Without a host selection only the regions count; with one, pixels outside hostMask (or all of them
// when there is no mask) count as unselected. edge sharpens the selection edge as the focus plane's does.
// mask samples run to 255, 32768 or 1 by T. sink and abort may be null; abort is checked between the steps
// and between regions.
template <typename T>
void BuildVignetteMask(const SingleChannelImage<T>* hostMask, const VlRect& reference, bool hostHasSelection,
                       bool inverted, float edge, const RegionList& regions,
                       SingleChannelImage<float>& weight, ProgressUpdateSink* sink, const AbortTester* abort)
{
    const auto report = [sink](double fraction)
    {
        if (sink != nullptr)
        {
            sink->Update(fraction);
        }
    };
    const auto check = [abort]
    {
        if (abort != nullptr)
        {
            abort->CheckAbort();
        }
    };

    report(0.0);
    const halvo::SampleRows<float> rows = halvo::RowsOf(weight);
    if (!hostHasSelection)
    {
        halvo::MapMaskIntoPlane<T>(nullptr, rows, 0.0f, [](T) { return 0.0f; });
    }
    else if (hostMask != nullptr)
    {
        const halvo::SampleRows<const T> mask = halvo::ConstRowsOf(*hostMask);
        halvo::WriteSelectionWeight<T>(&mask, rows, edge, inverted);
    }
    else
    {
        halvo::WriteSelectionWeight<T>(nullptr, rows, edge, inverted);
    }
    check();
    report(0.5);
    RasterizeFocusRegions(regions, weight, reference, abort);
    check();
    report(1.0);
}
