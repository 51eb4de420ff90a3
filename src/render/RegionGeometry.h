#pragma once

#include "image/VlRect.h"

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <algorithm>
#include <climits>
#include <cmath>

// Small conversions shared by the region classes.
namespace regiongeometry
{

// Cuts toward zero. Regions read from outside may be huge, so the result saturates at the int range
// (a plain conversion of an out-of-range value is undefined); NaN gives 0.
inline int TruncToInt(double value)
{
    if (std::isnan(value))
    {
        return 0;
    }
    return int(std::clamp(value, double(INT_MIN), double(INT_MAX)));
}

// The bounding box of the non-empty paths; the point `fallback` when both are empty or collapse
// onto points.
inline QRectF UnitedBounds(const QPainterPath& first, const QPainterPath& second, const QPointF& fallback)
{
    bool any = false;
    double x0 = 0.0;
    double y0 = 0.0;
    double x1 = 0.0;
    double y1 = 0.0;
    for (const QPainterPath* path : {&first, &second})
    {
        if (path->elementCount() == 0)
        {
            continue;
        }
        const QRectF bounds = path->boundingRect();
        if (!any)
        {
            x0 = bounds.left();
            y0 = bounds.top();
            x1 = bounds.right();
            y1 = bounds.bottom();
            any = true;
            continue;
        }
        x0 = std::min(x0, bounds.left());
        y0 = std::min(y0, bounds.top());
        x1 = std::max(x1, bounds.right());
        y1 = std::max(y1, bounds.bottom());
    }
    if (!any)
    {
        return QRectF(fallback, QSizeF(0.0, 0.0));
    }
    return QRectF(QPointF(x0, y0), QPointF(x1, y1));
}

} // namespace regiongeometry
