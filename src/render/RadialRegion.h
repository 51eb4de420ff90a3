#pragma once

#include "render/SingleRegion.h"

#include <QTransform>

// A rotated ellipse with a soft edge (region type 1). The fully covered core reaches to
// (1 - feather) times the ellipse and the coverage ends at (1 + feather) times it.
//
// Handles: 1 centre marker, 2 inside (move), 3 inner ring and 4 outer ring (feather),
// 5 to 8 the radius handles on the inner ring at local (+rx, 0), (0, -ry), (-rx, 0), (0, +ry).
class RadialRegion : public SingleRegion
{
public:
    RadialRegion();

    std::unique_ptr<SingleRegion> Clone() const override;
    void Reset() override;
    void Validate() override;
    void AppendValues(QStringList& values) const override;
    void ReadValues(QStringList& values) override;
    int GetType() const override;
    bool SetActiveHandle(const QPointF& point, int handle, const VlRect& reference) override;
    void ClearActiveHandle(const QPointF& point, const VlRect& reference) override;
    void Drag(const QPointF& pointer, Qt::KeyboardModifiers modifiers, const QPointF& press,
              const SingleRegion& snapshot, const VlRect& reference) override;
    int HitTest(const QPointF& point, bool full, const VlRect& reference, float zoom) const override;
    VlRect GetOverlayRect(bool full, const VlRect& reference) const override;
    float GetArea() const override;
    float GetPointerAngle(const QPointF& point, const VlRect& reference) const override;
    QPointF GetCentrePixels(const VlRect& reference) const override;
    void SetCentrePixels(const QPointF& point, const VlRect& reference) override;
    void GetOverlayPaths(QPainterPath& inner, QPainterPath& outer, QPolygonF& handles, QPointF& centre,
                         float scale, const VlRect& reference) const override;

    // Centre offset from R's half-size point, in diagonals (y down).
    double x = 0.0;
    double y = 0.0;
    // Semi-axes along the local x and y axes, in diagonals.
    float rx = 0.2f;
    float ry = 0.2f;
    // Rotation in radians; positive turns clockwise on screen. Not brought into any range.
    float angle = 0.0f;
    // Relative softness of the edge.
    float feather = 0.4f;

    // The pick tolerance: 20 screen pixels in image pixels.
    static float PickTolerance(float zoom);
    // The direction of (u, v) in radians, in (-2 pi, 0]; equal to atan2(v, u) modulo 2 pi.
    static float VectorAngle(double u, double v);
    // Snaps to the nearest eighth of a turn, plus 0.0001 rad.
    static float SnapAngle(float a);
    // Shift held during a move: keeps it horizontal, vertical or diagonal, whichever is nearest.
    static void ConstrainMove(double& dx, double& dy);

protected:
    // `point` in the region's local frame: relative to the centre, unrotated, in pixels.
    QPointF ToLocal(const QPointF& point, const VlRect& reference) const;
    // `point` relative to the centre, in diagonals, unrotated.
    QPointF FromCentre(const QPointF& point, const VlRect& reference) const;
    // Maps the local frame (in pixels) to the image.
    QTransform LocalToImage(const VlRect& reference) const;
    // The start of every hit test: true when the answer is already known and stored in `handle`.
    bool HitTestCommon(const QPointF& point, bool full, const VlRect& reference, float zoom,
                       int& handle) const;
    // The body move shared by every kind of region.
    void DragMove(const QPointF& pointer, Qt::KeyboardModifiers modifiers, const QPointF& press,
                  const RadialRegion& snapshot, const VlRect& reference);
};

// How far the radius handles of `region` are faded at `zoom`: 0 fully shown, 1 hidden. They fade
// out as the region's mean inner radius drops from 2 to 1.5 pick tolerances.
float RadiusHandleFade(const RadialRegion& region, const VlRect& reference, float zoom);
