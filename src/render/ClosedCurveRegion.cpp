#include "render/ClosedCurveRegion.h"

std::unique_ptr<SingleRegion> ClosedCurveRegion::Clone() const
{
    return std::make_unique<ClosedCurveRegion>(*this);
}

int ClosedCurveRegion::GetType() const
{
    return ClosedCurveType;
}

float ClosedCurveRegion::GetArea() const
{
    // A fixed weight in the region centroid, since the curve has no stored shape.
    return 123.0f;
}

void ClosedCurveRegion::GetOverlayPaths(QPainterPath&, QPainterPath&, QPolygonF&, QPointF&, float,
                                        const VlRect&) const
{
}
