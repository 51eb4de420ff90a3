#pragma once

#include "image/ProgressUpdateSink.h"
#include "image/VlRect.h"

// The stepping shared by every image iterator: one addition per pixel, one more per finished row (or
// column), and a progress report per finished row. Hot loops that step inline must follow the same rules.
namespace halvo
{
struct ImageWalk
{
    VlRect rect;
    int x = 0;
    int y = 0;
    unsigned visited = 0;
    unsigned total = 0;
    ProgressUpdateSink* sink = nullptr;
    double from = 0.0;
    double to = 1.0;
    // Samples to the next pixel of the walk, and from just past a row's (column's) last pixel to the next
    // row's (column's) first.
    int step = 0;
    int advance = 0;

    // Positions the walk at the top-left pixel of area and points current at it, given the address of the
    // buffer's top-left pixel. Returns false for an empty area, leaving the position past the end.
    template <typename P>
    bool Begin(P*& current, P* origin, const VlRect& bufferRect, int pixelStep, int rowStep,
               const VlRect& area, ProgressUpdateSink* progress, double rangeFrom, double rangeTo,
               bool columnMajor)
    {
        rect = area;
        if (area.IsEmpty())
        {
            // Past the end for either order, so that IsValid is false at once.
            x = columnMajor ? area.right : area.left;
            y = columnMajor ? area.top : area.bottom;
            return false;
        }
        x = area.left;
        y = area.top;
        current = origin + std::ptrdiff_t(area.top - bufferRect.top) * rowStep +
                  std::ptrdiff_t(area.left - bufferRect.left) * pixelStep;
        const int width = area.right - area.left;
        const int height = area.bottom - area.top;
        step = columnMajor ? rowStep : pixelStep;
        advance = columnMajor ? pixelStep - height * rowStep : rowStep - width * pixelStep;
        total = unsigned(width) * unsigned(height);
        visited = 0;
        sink = progress;
        from = rangeFrom;
        to = rangeTo;
        return true;
    }

    // Returns true when the step finished a row.
    template <typename P>
    bool NextRowMajor(P*& current)
    {
        current += step;
        ++visited;
        if (++x < rect.right)
        {
            return false;
        }
        x = rect.left;
        ++y;
        current += advance;
        Report();
        return true;
    }

    template <typename P>
    bool NextColumnMajor(P*& current)
    {
        current += step;
        ++visited;
        if (++y < rect.bottom)
        {
            return false;
        }
        y = rect.top;
        ++x;
        current += advance;
        Report();
        return true;
    }

    void Report() const
    {
        if (sink != nullptr)
        {
            sink->Update(from + (to - from) * (double(visited) / double(total)));
        }
    }
};
} // namespace halvo
