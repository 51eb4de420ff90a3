#pragma once

#include "render/SingleRegion.h"

// Region type 4: kept so that lists holding it read and write back unchanged. It has no geometry:
// it writes no numbers, never hits, drags nothing, covers nothing and centres at (0, 0).
class ClosedCurveRegion : public SingleRegion
{
public:
    ClosedCurveRegion() = default;

    std::unique_ptr<SingleRegion> Clone() const override;
    int GetType() const override;
    float GetArea() const override;
    void GetOverlayPaths(QPainterPath& inner, QPainterPath& outer, QPolygonF& handles, QPointF& centre,
                         float scale, const VlRect& reference) const override;
};
