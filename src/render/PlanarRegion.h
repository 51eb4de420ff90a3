#pragma once

#include "render/RadialRegion.h"

// A rotated band (kind 2, planar) or half-plane (kind 3, half-planar). It is a radial region whose
// rx is 50 diagonals, longer than any image, so the ellipse becomes a band of half-width ry along
// the local x axis; a half-planar region has only its soft side on local -y.
//
// Handles: 1 centre marker, 2 inside the band (move), 3 the centre line (rotate), 4 an edge line
// (width), 5 the centre point (move).
class PlanarRegion : public RadialRegion
{
public:
    explicit PlanarRegion(int kind = PlanarType);

    std::unique_ptr<SingleRegion> Clone() const override;
    void Reset() override;
    void Validate() override;
    int GetType() const override;
    void Drag(const QPointF& pointer, Qt::KeyboardModifiers modifiers, const QPointF& press,
              const SingleRegion& snapshot, const VlRect& reference) override;
    int HitTest(const QPointF& point, bool full, const VlRect& reference, float zoom) const override;
    void GetOverlayPaths(QPainterPath& inner, QPainterPath& outer, QPolygonF& handles, QPointF& centre,
                         float scale, const VlRect& reference) const override;

    // 2 for a band, 3 for a half-plane; kept by Reset.
    int kind = PlanarType;
};
