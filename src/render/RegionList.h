#pragma once

#include "image/VlRect.h"
#include "render/SingleRegion.h"

#include <QPointF>
#include <QString>

#include <memory>
#include <vector>

// An ordered list of focus regions, one of which may be current, with its stored text form (the
// values of the blur-region and vignette-region parameters):
//   "0" for an empty list, else "<count> <current index> <region>...", each region its type id
//   followed, for types 1 to 3, by x y rx ry angle feather with six significant digits.
//
// Invariant after Validate: the list is empty and currentIndex is negative, or currentIndex is a
// valid index. The list is a plain value without locks: the editor's lists live on the GUI thread, a
// render's lists are filled before its stages start and only read afterwards.
class RegionList
{
public:
    void Clear();
    QString ToString() const;
    // Replaces the whole content by what `text` describes. Never fails: unreadable numbers read as 0,
    // missing numbers leave region defaults, reading stops at an unknown region type, and an
    // out-of-range current index empties the list.
    void FromString(const QString& text);
    void Validate();
    // Appends a region of type 1 to 4 with its defaults and makes it current. Any other type adds
    // nothing and returns an empty pointer.
    std::shared_ptr<SingleRegion> AddRegion(int type);
    // Removes the current region; the next one (or the new last one) becomes current.
    void DeleteCurrent();
    // Makes the region at `index` current; an index outside the list is ignored.
    void SetCurrentIndex(int index);
    // The region at `index`, or an empty pointer outside the list.
    std::shared_ptr<SingleRegion> At(int index) const;
    int Count() const { return int(regions.size()); }
    // The index of the region under `point`, or -1, with its handle in `handle`. Centre markers of
    // the regions that are not current come first (nearest centre wins), then the current region.
    int HitTest(const QPointF& point, const VlRect& reference, float zoom, int& handle) const;
    // Every region's hoverHandle becomes 0.
    void ClearHoverHandles();
    // Every region's activeHandle becomes 0; the region editor keeps its hover highlight there.
    void ClearActiveHandles();
    // What the overlays of all regions cover: the current one in full, the others as markers.
    VlRect GetOverlayRect(const VlRect& reference) const;

    // A new region of `type` with its defaults, or an empty pointer for an unknown type.
    static std::shared_ptr<SingleRegion> CreateRegion(int type);

    int currentIndex = -1;
    std::vector<std::shared_ptr<SingleRegion>> regions;
};

// The area-weighted centre of the regions in pixels, or the centre of R when they weigh nothing.
QPointF ComputeRegionCentroid(const RegionList& list, const VlRect& reference);
