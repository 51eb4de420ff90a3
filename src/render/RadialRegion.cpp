/*
 * Models a rotated ellipse with a soft rim, stored relative to the image diagonal so that it fits
 * any image size. The centre is an offset from the image's middle, and feather f puts an inner
 * ring at 1 - f and an outer ring at 1 + f times the radii. HitTest maps a point to a handle
 * number, SetActiveHandle stores it, and Drag uses it to choose what changes, starting from a
 * snapshot taken at the press. Picking and drawing convert between image pixels and an unrotated
 * local frame, and must agree on where rings and handles lie.
 */
#include "render/RadialRegion.h"

#include "render/RegionGeometry.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace
{
// With the default feather of 0.4, the rings lie at 0.12 and 0.28 diagonals.
constexpr float kDefaultRadius = 0.2f;
constexpr float kDefaultFeather = 0.4f;
constexpr float kPi = 3.1415927f;
} // namespace

RadialRegion::RadialRegion()
{
    RadialRegion::Reset();
}

std::unique_ptr<SingleRegion> RadialRegion::Clone() const
{
    return std::make_unique<RadialRegion>(*this);
}

void RadialRegion::Reset()
{
    SingleRegion::Reset();
    x = 0.0;
    y = 0.0;
    rx = kDefaultRadius;
    ry = kDefaultRadius;
    angle = 0.0f;
    feather = kDefaultFeather;
}

// Replaces only values that aren't finite; zero and negative radii stay as they are.
void RadialRegion::Validate()
{
    SingleRegion::Validate();
    // Infinities are as unusable as NaN: they turn every derived position into NaN.
    if (!std::isfinite(x))
    {
        // One bad coordinate resets both, so the centre never keeps half of a broken position.
        x = y = 0.0;
    }
    if (!std::isfinite(y))
    {
        x = y = 0.0;
    }
    if (!std::isfinite(rx))
    {
        rx = kDefaultRadius;
    }
    if (!std::isfinite(ry))
    {
        ry = kDefaultRadius;
    }
    if (!std::isfinite(angle))
    {
        angle = 0.0f;
    }
    if (!std::isfinite(feather))
    {
        feather = kDefaultFeather;
    }
}

// Adds a single item holding six numbers, whereas ReadValues expects six separate items in the
// same order; the text has to be split at the spaces in between.
void RadialRegion::AppendValues(QStringList& values) const
{
    // The stored format: six significant digits, C locale (QString::arg without %L never localises).
    const QChar fill(u' ');
    values << QStringLiteral("%1 %2 %3 %4 %5 %6")
                  .arg(x, 0, 'g', -1, fill)
                  .arg(y, 0, 'g', -1, fill)
                  .arg(double(rx), 0, 'g', -1, fill)
                  .arg(double(ry), 0, 'g', -1, fill)
                  .arg(double(angle), 0, 'g', -1, fill)
                  .arg(double(feather), 0, 'g', -1, fill);
}

void RadialRegion::ReadValues(QStringList& values)
{
    // Reset and Validate are virtual, so a derived region gets its own defaults and rules here.
    // With fewer than six items the defaults stand and the list is left untouched.
    Reset();
    if (values.size() >= 6)
    {
        float read[6];
        for (int i = 0; i < 6; ++i)
        {
            // An item that is not a number, or overflows a float, reads as 0.
            bool ok = false;
            read[i] = values.at(i).toFloat(&ok);
            if (!ok)
            {
                read[i] = 0.0f;
            }
        }
        x = read[0];
        y = read[1];
        rx = read[2];
        ry = read[3];
        angle = read[4];
        feather = read[5];
        // Takes the used items off the front, so the next reader starts at its own values.
        values.remove(0, 6);
    }
    Validate();
}

int RadialRegion::GetType() const
{
    return RadialType;
}

// Handle 0 means nothing was hit; it is stored too, but the result false tells the caller that no
// drag begins.
bool RadialRegion::SetActiveHandle(const QPointF&, int handle, const VlRect&)
{
    activeHandle = handle;
    return handle != 0;
}

void RadialRegion::ClearActiveHandle(const QPointF&, const VlRect&)
{
    activeHandle = 0;
}

// Each call computes from the snapshot and the total pointer movement, so rounding doesn't build
// up over a drag. The snapshot must be radial or derived from it; otherwise nothing changes.
void RadialRegion::Drag(const QPointF& pointer, Qt::KeyboardModifiers modifiers, const QPointF& press,
                        const SingleRegion& snapshot, const VlRect& reference)
{
    const auto* start = dynamic_cast<const RadialRegion*>(&snapshot);
    if (start == nullptr)
    {
        return;
    }
    const float f0 = start->feather;
    const QPointF p = FromCentre(pointer, reference);
    const QPointF q = FromCentre(press, reference);
    const float w = std::sqrt(float(p.x()) * float(p.x()) + float(p.y()) * float(p.y()));
    const float pressDistance = std::sqrt(float(q.x()) * float(q.x()) + float(q.y()) * float(q.y()));

    switch (activeHandle)
    {
    case 2:
        DragMove(pointer, modifiers, press, *start, reference);
        break;
    case 3:
    {
        // The inner ring follows the pointer while the outer ring stays where it was on the press line.
        const float outerAtPress = pressDistance * (1.0f + f0) / (1.0f - f0);
        // Solves w = r(1 - f) and outer = r(1 + f) for f. With feather 0.4 and radius 0.2, a press
        // at 0.12 puts the outer ring at 0.28. Dragging to 0.2 gives feather 0.08 / 0.48 = 0.167
        // and a scale of 1.2, so the radius becomes 0.24 and the outer ring stays at 0.28.
        const float g = (outerAtPress - w) / (w + outerAtPress);
        const float newFeather = std::max(0.0f, g);
        float k = std::fabs(1.0f + newFeather) < 1e-7f ? 0.001f : (1.0f + f0) / (1.0f + newFeather);
        if (g < 0.0f)
        {
            // The pointer has passed the outer ring: feather is held at 0, and both rings move out
            // together to the pointer.
            k = k * w / outerAtPress;
        }
        feather = newFeather;
        rx = start->rx * k;
        ry = start->ry * k;
        break;
    }
    case 4:
    {
        // The outer ring follows the pointer while the inner ring stays.
        const float innerAtPress = pressDistance * (1.0f - f0) / (1.0f + f0);
        // The same equations with the inner ring fixed. From feather 0.4 and radius 0.2, dragging
        // the outer ring from 0.28 to 0.36 gives feather 0.5 and radius 0.24, which leaves the
        // inner ring at 0.12.
        const float g = (w - innerAtPress) / (w + innerAtPress);
        const float newFeather = std::max(0.0f, g);
        // As the feather nears 1 the divisor vanishes, so a tiny fixed scale takes its place.
        float k = std::fabs(1.0f - newFeather) < 1e-7f ? 0.001f : (1.0f - f0) / (1.0f - newFeather);
        if (g < 0.0f)
        {
            // Inside the inner ring the feather stays 0 and both rings shrink to the pointer.
            k = k * w / innerAtPress;
        }
        feather = newFeather;
        rx = start->rx * k;
        ry = start->ry * k;
        break;
    }
    case 5:
    case 6:
    case 7:
    case 8:
    {
        // The radius handles sit on the inner ring, so the pointer distance is the inner radius.
        const float radius = std::fabs(1.0f - f0) < 1e-7f ? 0.001f : w / (1.0f - f0);
        float a = VectorAngle(p.x(), p.y());
        if (modifiers.testFlag(Qt::ShiftModifier))
        {
            a = SnapAngle(a);
        }
        if (activeHandle == 5)
        {
            rx = radius;
            angle = a;
        }
        else if (activeHandle == 6)
        {
            ry = radius;
            // The ry axis stands a quarter turn from the rx axis that angle describes. The
            // direction of that turn doesn't alter the outline, since a half turn maps an ellipse
            // onto itself.
            angle = float(double(a) - 1.570796327);
        }
        else if (activeHandle == 7)
        {
            rx = radius;
            angle = float(double(a) - 3.141592654);
        }
        else
        {
            ry = radius;
            angle = float(double(a) + 1.570796327);
        }
        break;
    }
    default:
        break;
    }
    // A degenerate press (on the centre, or with a feather of 1) divides by zero; fall back to defaults.
    Validate();
}

// Tests the smallest targets first: radius handles, then rings, then the inside. The inside test
// accepts points on the inner ring as well, so it has to come last.
int RadialRegion::HitTest(const QPointF& point, bool full, const VlRect& reference, float zoom) const
{
    int handle = 0;
    if (HitTestCommon(point, full, reference, zoom, handle))
    {
        return handle;
    }
    const float t = PickTolerance(zoom);
    const float d = Diagonal(reference);
    const QPointF local = ToLocal(point, reference);
    const float px = float(local.x());
    const float py = float(local.y());

    const float s = (1.0f - feather) * d;
    // Same order as the points GetOverlayPaths appends: positive x, negative y, negative x,
    // positive y, which become handles 5 to 8.
    const float handleX[4] = {rx * s, 0.0f, -rx * s, 0.0f};
    const float handleY[4] = {0.0f, -ry * s, 0.0f, ry * s};
    float best = 1000000.0f;
    int nearest = 0;
    for (int i = 0; i < 4; ++i)
    {
        const float hx = px - handleX[i];
        const float hy = py - handleY[i];
        const float distance = std::sqrt(hx * hx + hy * hy);
        if (distance < best)
        {
            best = distance;
            nearest = 5 + i;
        }
    }
    // A handle that has faded out can't be picked, which leaves a small region's rings and inside
    // reachable.
    const bool handlesHidden = RadiusHandleFade(*this, reference, zoom) >= 0.99f;
    if (nearest != 0 && best <= t && !handlesHidden)
    {
        return nearest;
    }

    // Dividing by the radii turns the ellipse into a circle, so one distance serves all
    // directions. With rx 0.2, feather 0.4 and a diagonal of 1000, a point at x = 280 gives 1400,
    // exactly the outer ring.
    const float ex = px / rx;
    const float ey = py / ry;
    const float w = std::sqrt(ex * ex + ey * ey);
    // Small regions get a wider ring tolerance, so their rings stay easy to pick.
    const float ringTolerance = t * (3.0f - 2.0f * std::min(1.0f, (rx + ry) / 2.0f));
    // The outer ring wins where both are within tolerance, as at feather 0, where they coincide.
    if (std::fabs(w - d * (1.0f + feather)) <= ringTolerance)
    {
        return 4;
    }
    if (std::fabs(w - d * (1.0f - feather)) <= ringTolerance)
    {
        return 3;
    }
    if (w <= d * (1.0f + feather))
    {
        return 2;
    }
    return 0;
}

VlRect RadialRegion::GetOverlayRect(bool full, const VlRect& reference) const
{
    QPainterPath inner;
    QPainterPath outer;
    QPolygonF handles;
    QPointF centre;
    // Virtual, so a derived region is measured by its own paths. Scale 0 shrinks the shape to its
    // centre when only the marker counts.
    GetOverlayPaths(inner, outer, handles, centre, full ? 1.0f : 0.0f, reference);
    if (!full)
    {
        return VlRect(
            regiongeometry::TruncToInt(centre.x() - 1.0), regiongeometry::TruncToInt(centre.y() - 1.0),
            regiongeometry::TruncToInt(centre.x() + 1.0), regiongeometry::TruncToInt(centre.y() + 1.0));
    }
    const QRectF bounds = regiongeometry::UnitedBounds(inner, outer, centre);
    // The added 1 makes up for truncation, which would otherwise cut a fractional right or bottom
    // edge.
    return VlRect(regiongeometry::TruncToInt(bounds.x()), regiongeometry::TruncToInt(bounds.y()),
                  regiongeometry::TruncToInt(bounds.x() + bounds.width() + 1.0),
                  regiongeometry::TruncToInt(bounds.y() + bounds.height() + 1.0));
}

// In squared diagonals, for the ellipse midway between the rings; the feather has no influence.
float RadialRegion::GetArea() const
{
    return rx * ry * kPi;
}

float RadialRegion::GetPointerAngle(const QPointF& point, const VlRect& reference) const
{
    const QPointF p = FromCentre(point, reference);
    return VectorAngle(p.x(), p.y());
}

QPointF RadialRegion::GetCentrePixels(const VlRect& reference) const
{
    const double d = Diagonal(reference);
    return HalfSize(reference) + QPointF(x * d, y * d);
}

// The inverse of GetCentrePixels. It divides by the diagonal, so the reference must not be empty.
void RadialRegion::SetCentrePixels(const QPointF& point, const VlRect& reference)
{
    const double d = Diagonal(reference);
    const QPointF half = HalfSize(reference);
    x = (point.x() - half.x()) / d;
    y = (point.y() - half.y()) / d;
}

void RadialRegion::GetOverlayPaths(QPainterPath& inner, QPainterPath& outer, QPolygonF& handles,
                                   QPointF& centre, float scale, const VlRect& reference) const
{
    centre = GetCentrePixels(reference);
    const QTransform toImage = LocalToImage(reference);
    const float d = Diagonal(reference);
    const float a = rx * d * scale;
    const float b = ry * d * scale;
    const float innerA = a * (1.0f - feather);
    const float innerB = b * (1.0f - feather);
    // Above a feather of 1 the inner size would be negative, so no inner ring is drawn. The handle
    // points are still appended.
    if (1.0f - feather >= 0.0f)
    {
        QPainterPath ellipse;
        ellipse.addEllipse(QRectF(-innerA, -innerB, 2.0f * innerA, 2.0f * innerB));
        inner.addPath(toImage.map(ellipse));
    }
    const float outerA = a * (1.0f + feather);
    const float outerB = b * (1.0f + feather);
    QPainterPath ellipse;
    ellipse.addEllipse(QRectF(-outerA, -outerB, 2.0f * outerA, 2.0f * outerB));
    outer.addPath(toImage.map(ellipse));
    handles << toImage.map(QPointF(innerA, 0.0)) << toImage.map(QPointF(0.0, -innerB))
            << toImage.map(QPointF(-innerA, 0.0)) << toImage.map(QPointF(0.0, innerB));
}

float RadialRegion::PickTolerance(float zoom)
{
    // A zoom of zero or below counts as 1. The tolerance stays 20 pixels on screen: at zoom 2 that
    // is 10 image pixels.
    const float z = zoom < 1e-7f ? 1.0f : zoom;
    return 20.0f / z;
}

float RadialRegion::VectorAngle(double u, double v)
{
    // QLineF measures counter-clockwise in degrees from 0 up to 360. The sign is flipped because
    // image y points down, so results run from 0 down to just above -2 pi; straight down gives
    // -4.71, the same direction as 1.57.
    const double degrees = QLineF(0.0, 0.0, u, v).angle();
    return float(-degrees * 3.141592654 / 180.0);
}

float RadialRegion::SnapAngle(float a)
{
    // An eighth of a turn. An angle of 0.5 rounds to one step and returns as 0.7855, including the
    // small offset.
    constexpr float step = 0.7853982f;
    return std::floor(a / step + 0.5f) * step + 0.0001f;
}

void RadialRegion::ConstrainMove(double& dx, double& dy)
{
    const double theta = QLineF(0.0, 0.0, dx, dy).angle();
    // Within 22.5 degrees of horizontal; a zero move has angle 0 and also ends up here.
    if (theta <= 22.5 || theta >= 337.5 || (theta >= 157.5 && theta <= 202.5))
    {
        dy = 0.0;
    }
    else if ((theta >= 67.5 && theta <= 112.5) || (theta >= 247.5 && theta <= 292.5))
    {
        dx = 0.0;
    }
    else if ((theta >= 22.5 && theta <= 67.5) || (theta >= 202.5 && theta <= 247.5))
    {
        // Opposite signs: keep each sign, take the shorter length.
        const double m = std::min(std::fabs(dx), std::fabs(dy));
        dx = dx < 0.0 ? -m : m;
        dy = dy < 0.0 ? -m : m;
    }
    else
    {
        // At the angles left, dx and dy have the same sign, so one shared value gives a diagonal:
        // 5 and 7 become 5 and 5.
        dx = dy = std::min(dx, dy);
    }
}

// Undoes LocalToImage: shifts the centre to the origin, then turns by minus the angle. The result
// stays in pixels.
QPointF RadialRegion::ToLocal(const QPointF& point, const VlRect& reference) const
{
    const QPointF offset = point - GetCentrePixels(reference);
    const double c = std::cos(double(angle));
    const double s = std::sin(double(angle));
    return QPointF(offset.x() * c + offset.y() * s, -offset.x() * s + offset.y() * c);
}

// Unlike ToLocal, this returns diagonals and leaves the rotation in, as the drag arithmetic needs.
QPointF RadialRegion::FromCentre(const QPointF& point, const VlRect& reference) const
{
    const double d = Diagonal(reference);
    return (point - HalfSize(reference)) / d - QPointF(x, y);
}

QTransform RadialRegion::LocalToImage(const VlRect& reference) const
{
    const QPointF centre = GetCentrePixels(reference);
    QTransform transform;
    // QTransform applies the later call to a point first, so points turn about the local origin
    // and then move to the centre. Swapping the calls would swing the centre round the image
    // origin.
    transform.translate(centre.x(), centre.y());
    transform.rotateRadians(angle, Qt::ZAxis);
    return transform;
}

bool RadialRegion::HitTestCommon(const QPointF& point, bool full, const VlRect& reference, float zoom,
                                 int& handle) const
{
    // A result of true means handle is final and the caller stops. While space is held it is 0, so
    // no part of the region can be grabbed.
    handle = 0;
    if (IsSpaceHeld())
    {
        return true;
    }
    if (full)
    {
        return false;
    }
    // The marker of a region that is not current: a disc of the pick tolerance round its centre.
    const QPointF offset = point - GetCentrePixels(reference);
    const float distance = float(std::sqrt(offset.x() * offset.x() + offset.y() * offset.y()));
    handle = distance < PickTolerance(zoom) ? 1 : 0;
    return true;
}

void RadialRegion::DragMove(const QPointF& pointer, Qt::KeyboardModifiers modifiers, const QPointF& press,
                            const RadialRegion& snapshot, const VlRect& reference)
{
    // Pixel movement becomes diagonals, the unit of x and y, before any constraint is applied.
    const double d = Diagonal(reference);
    double dx = (pointer.x() - press.x()) / d;
    double dy = (pointer.y() - press.y()) / d;
    if (modifiers.testFlag(Qt::ShiftModifier))
    {
        ConstrainMove(dx, dy);
    }
    x = snapshot.x + dx;
    y = snapshot.y + dy;
}

// Returns 0 for fully visible handles and 1 for hidden ones. With a tolerance of 20, a mean inner
// radius below 30 pixels hides them, 35 gives 0.5, and 40 or more shows them fully.
float RadiusHandleFade(const RadialRegion& region, const VlRect& reference, float zoom)
{
    const float t = RadialRegion::PickTolerance(zoom);
    const float meanInner =
        ((region.rx + region.ry) / 2.0f) * (1.0f - region.feather) * SingleRegion::Diagonal(reference);
    float visibility;
    if (meanInner < 1.5f * t)
    {
        visibility = 0.0f;
    }
    else if (meanInner >= 2.0f * t)
    {
        visibility = 1.0f;
    }
    else
    {
        visibility = (meanInner - 1.5f * t) / (2.0f * t - 1.5f * t);
    }
    return 1.0f - visibility;
}
