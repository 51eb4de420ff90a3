#pragma once

#include "image/VlRect.h"

#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QStringList>
#include <Qt>

#include <memory>

// A focus region drawn on the preview: the common base of the radial, planar, half-planar and
// closed-curve regions. Geometry is relative to a reference rectangle R (the whole image at the
// scale being drawn or rendered): positions and sizes are fractions of R's diagonal, so one region
// keeps its place at every preview zoom and in the final render.
//
// Regions are edited on the GUI thread only; a render parses its own copies and only reads them.
class SingleRegion
{
public:
    // Region type ids, as written in the region list's text.
    enum Type
    {
        RadialType = 1,
        PlanarType = 2,
        HalfPlanarType = 3,
        ClosedCurveType = 4
    };

    virtual ~SingleRegion();

    // A copy of the same class with every field, owned by the caller.
    virtual std::unique_ptr<SingleRegion> Clone() const = 0;
    virtual void Reset();
    // Repairs the fields: handles into 0..8, non-numbers back to the class defaults.
    virtual void Validate();
    // Appends the region's numbers as one item (nothing for classes without numbers).
    virtual void AppendValues(QStringList& values) const;
    // Reads the region's numbers from the front of the list and removes what it consumed.
    virtual void ReadValues(QStringList& values);
    virtual int GetType() const = 0;
    // Starts a drag with the given handle; false when the region has nothing to drag.
    virtual bool SetActiveHandle(const QPointF& point, int handle, const VlRect& reference);
    virtual void ClearActiveHandle(const QPointF& point, const VlRect& reference);
    // Applies the rule of activeHandle for the pointer at `pointer`, from the state `snapshot`
    // (the region as it was at the press at `press`). Only Shift is looked at in `modifiers`.
    virtual void Drag(const QPointF& pointer, Qt::KeyboardModifiers modifiers, const QPointF& press,
                      const SingleRegion& snapshot, const VlRect& reference);
    // The handle under `point` (0 none); `full` false tests the centre marker only. `zoom` is
    // screen pixels per image pixel and sets the pick tolerance.
    virtual int HitTest(const QPointF& point, bool full, const VlRect& reference, float zoom) const;
    // The pixels the region's overlay covers: the whole outline when `full`, else the marker.
    virtual VlRect GetOverlayRect(bool full, const VlRect& reference) const;
    // Area in square diagonals; weights the region in ComputeRegionCentroid.
    virtual float GetArea() const = 0;
    // Direction from the centre to `point`, in radians.
    virtual float GetPointerAngle(const QPointF& point, const VlRect& reference) const;
    virtual void Idle();
    virtual QPointF GetCentrePixels(const VlRect& reference) const;
    virtual void SetCentrePixels(const QPointF& point, const VlRect& reference);
    // Adds the outline to the outputs, in image pixels, with the size multiplied by `scale`:
    // `inner` the focus outline, `outer` the feather edge, `handles` the handle points.
    virtual void GetOverlayPaths(QPainterPath& inner, QPainterPath& outer, QPolygonF& handles,
                                 QPointF& centre, float scale, const VlRect& reference) const = 0;

    // The unit of region geometry: the diagonal of R in pixels.
    static float Diagonal(const VlRect& reference);
    // The point that a region centre of (0, 0) lies on: half of R's size (R's origin not added).
    static QPointF HalfSize(const VlRect& reference);
    // Whether the space bar is held; hit tests then answer nothing so the view can pan.
    static bool IsSpaceHeld();

    // The handle under the pointer, for highlighting; set by the region editor.
    int hoverHandle = 0;
    // The handle being dragged; chooses the rule of Drag.
    int activeHandle = 0;

protected:
    SingleRegion() = default;
    SingleRegion(const SingleRegion&) = default;
    SingleRegion& operator=(const SingleRegion&) = default;
};
