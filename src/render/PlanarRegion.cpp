/*
 * Reuses the radial region's centre, angle and feather for a shape bounded by straight lines, and
 * replaces picking, dragging and drawing. HitTest works in local coordinates, where the distance
 * to the centre line is simply y, and returns a handle number. Once that number is the active
 * handle, it selects the branch in Drag, which computes from the state at the press, so repeated
 * calls don't accumulate.
 */
#include "render/PlanarRegion.h"

#include <algorithm>
#include <cmath>

namespace
{
// Longer than any image's diagonal, so the band's ends never show.
constexpr float kBandLength = 50.0f;
} // namespace

PlanarRegion::PlanarRegion(int kind) : kind(kind)
{
    // The base constructor has already set the radial defaults; this call puts the band's values
    // over them.
    PlanarRegion::Reset();
}

std::unique_ptr<SingleRegion> PlanarRegion::Clone() const
{
    return std::make_unique<PlanarRegion>(*this);
}

void PlanarRegion::Reset()
{
    RadialRegion::Reset();
    rx = kBandLength;
    // With feather 1 the outer edge lies (1 + 1) * 0.1 = 0.2 diagonals from the centre line.
    ry = 0.1f;
    feather = 1.0f;
}

void PlanarRegion::Validate()
{
    RadialRegion::Validate();
    if (kind != PlanarType && kind != HalfPlanarType)
    {
        kind = PlanarType;
    }
    // Whatever length was read or dragged is discarded. The inherited ReadValues ends in Validate,
    // so stored text can't shorten the band either.
    rx = kBandLength;
}

int PlanarRegion::GetType() const
{
    return kind;
}

void PlanarRegion::Drag(const QPointF& pointer, Qt::KeyboardModifiers modifiers, const QPointF& press,
                        const SingleRegion& snapshot, const VlRect& reference)
{
    const auto* start = dynamic_cast<const RadialRegion*>(&snapshot);
    if (start == nullptr)
    {
        return;
    }
    switch (activeHandle)
    {
    case 2:
    case 5:
        DragMove(pointer, modifiers, press, *start, reference);
        break;
    case 3:
    {
        // Turn by the angle the pointer has swept round the centre since the press.
        const QPointF p = FromCentre(pointer, reference);
        const QPointF q = FromCentre(press, reference);
        float a = start->angle + VectorAngle(p.x(), p.y()) - VectorAngle(q.x(), q.y());
        if (modifiers.testFlag(Qt::ShiftModifier))
        {
            a = SnapAngle(a);
        }
        angle = a;
        break;
    }
    case 4:
    {
        // Scale the width by how far the pointer is from the centre line, relative to the press.
        const QPointF p = FromCentre(pointer, reference);
        const QPointF q = FromCentre(press, reference);
        // The unit normal of the centre line; the dot products below are signed distances from
        // that line, in diagonals.
        const float nx = -std::sin(angle);
        const float ny = std::cos(angle);
        const float pointerOffset = float(p.x()) * nx + float(p.y()) * ny;
        const float pressOffset = float(q.x()) * nx + float(q.y()) * ny;
        // The absolute value lets the pointer cross the centre line. A press at 0.1 dragged to 0.2
        // doubles ry, and the floor of 0.001 keeps the band from collapsing.
        ry = std::max(0.001f, std::fabs(pointerOffset / pressOffset) * start->ry);
        break;
    }
    default:
        break;
    }
    // A press on the centre line itself makes the width ratio infinite; fall back to defaults.
    Validate();
}

int PlanarRegion::HitTest(const QPointF& point, bool full, const VlRect& reference, float zoom) const
{
    int handle = 0;
    if (HitTestCommon(point, full, reference, zoom, handle))
    {
        return handle;
    }
    const float t = PickTolerance(zoom);
    const QPointF local = ToLocal(point, reference);
    const float px = float(local.x());
    const float o = float(local.y());
    const float edge = (1.0f + feather) * ry * Diagonal(reference);

    // Edges are tested first, so a narrow band can still be widened. The edge at negative y exists
    // for both kinds, the one at positive y only for the full band.
    if (std::fabs(o + edge) < t || (kind == PlanarType && std::fabs(o - edge) < t))
    {
        return 4;
    }
    // Must come before the centre line test, which would also accept this point and turn a move
    // into a rotation.
    if (std::sqrt(px * px + o * o) < t)
    {
        return 5;
    }
    if (std::fabs(o) < t)
    {
        return 3;
    }
    if (kind == PlanarType)
    {
        return std::fabs(o) < edge ? 2 : 0;
    }
    return (o < 0.0f && std::fabs(o) < edge) ? 2 : 0;
}

void PlanarRegion::GetOverlayPaths(QPainterPath& inner, QPainterPath& outer, QPolygonF& handles,
                                   QPointF& centre, float scale, const VlRect& reference) const
{
    centre = GetCentrePixels(reference);
    const QTransform toImage = LocalToImage(reference);
    const float d = Diagonal(reference);
    const float a = rx * d * scale;
    const float b = ry * d * scale;
    const float w = b * (1.0f + feather);
    // Above a feather of 1 no inner line is drawn.
    if (1.0f - feather >= 0.0f)
    {
        QPainterPath line;
        line.moveTo(a, 0.0);
        line.lineTo(-a, 0.0);
        inner.addPath(toImage.map(line));
    }
    QPainterPath edges;
    if (kind == PlanarType)
    {
        edges.moveTo(a, w);
        edges.lineTo(-a, w);
    }
    edges.moveTo(a, -w);
    edges.lineTo(-a, -w);
    outer.addPath(toImage.map(edges));
    handles << toImage.map(QPointF(0.0, 0.0));
}
