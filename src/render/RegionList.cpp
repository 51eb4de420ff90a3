/*
 * Keeps an ordered set of regions and the index of the current one consistent while they are
 * parsed, edited and picked. Reading text consumes one shared token list: the list takes the
 * count, the index and each type, and every region takes its own values from the front. Validate
 * then decides whether the result may stay. Picking, overlay bounds and the centroid ask the
 * regions for their geometry and combine the answers.
 */
#include "render/RegionList.h"

#include "render/ClosedCurveRegion.h"
#include "render/PlanarRegion.h"
#include "render/RadialRegion.h"

#include <QStringList>

#include <cmath>

void RegionList::Clear()
{
    currentIndex = -1;
    regions.clear();
}

QString RegionList::ToString() const
{
    if (regions.empty())
    {
        return QStringLiteral("0");
    }
    QStringList tokens;
    for (const auto& region : regions)
    {
        // The type goes before the values because FromString must know which class to create
        // before it can read them.
        tokens << QStringLiteral("%1").arg(region->GetType(), 0, 10);
        region->AppendValues(tokens);
    }
    return QStringLiteral("%1 %2 %3")
        .arg(QString::number(qlonglong(regions.size()), 10), QString::number(currentIndex, 10),
             tokens.join(QLatin1Char(' ')));
}

void RegionList::FromString(const QString& text)
{
    // Keeping empty parts means a doubled space yields an empty token that reads as 0. Empty text
    // gives a single empty token, hence count 0 and an empty list.
    QStringList items = text.split(QLatin1Char(' '), Qt::KeepEmptyParts, Qt::CaseSensitive);
    // toInt reads anything that is not a base-10 integer as 0.
    const int count = items.isEmpty() ? 0 : items.takeFirst().toInt(nullptr, 10);
    if (count <= 0)
    {
        Clear();
        Validate();
        return;
    }
    if (items.isEmpty())
    {
        Clear();
        return;
    }
    // Stored unchecked, since the number of regions that can be read is not known yet. If the text
    // says count 3 and index 2 but only one region is read, the final Validate finds 2 outside the
    // list and empties it.
    currentIndex = items.takeFirst().toInt(nullptr, 10);
    regions.clear();
    // The loop is bounded by the items, never by the count, so a huge count costs nothing.
    while (int(regions.size()) < count && !items.isEmpty())
    {
        std::shared_ptr<SingleRegion> region = CreateRegion(items.takeFirst().toInt(nullptr, 10));
        if (!region)
        {
            // The numbers after an unknown type cannot be told apart from the next regions.
            break;
        }
        // Must remove exactly this region's tokens from items, because the next pass takes the
        // first remaining token as a type.
        region->ReadValues(items);
        regions.push_back(std::move(region));
    }
    Validate();
}

void RegionList::Validate()
{
    const int count = Count();
    // A non-empty list without a current region is also invalid: two regions with index -1 are
    // both dropped. Code that fills regions directly must therefore set currentIndex before
    // calling this.
    const bool valid = (count == 0 && currentIndex < 0) || (currentIndex >= 0 && currentIndex < count);
    if (!valid)
    {
        Clear();
    }
    for (const auto& region : regions)
    {
        region->Validate();
    }
}

std::shared_ptr<SingleRegion> RegionList::CreateRegion(int type)
{
    switch (type)
    {
    case SingleRegion::RadialType:
        return std::make_shared<RadialRegion>();
    case SingleRegion::PlanarType:
    case SingleRegion::HalfPlanarType:
        // Both planar kinds share one class, so the type has to be passed on to tell them apart.
        return std::make_shared<PlanarRegion>(type);
    case SingleRegion::ClosedCurveType:
        return std::make_shared<ClosedCurveRegion>();
    default:
        return nullptr;
    }
}

std::shared_ptr<SingleRegion> RegionList::AddRegion(int type)
{
    std::shared_ptr<SingleRegion> region = CreateRegion(type);
    if (region)
    {
        // The list and the caller share the same object, so later changes through the returned
        // pointer show up in the list.
        regions.push_back(region);
        currentIndex = Count() - 1;
    }
    return region;
}

void RegionList::DeleteCurrent()
{
    if (currentIndex < 0 || currentIndex >= Count())
    {
        return;
    }
    regions.erase(regions.begin() + currentIndex);
    if (regions.empty())
    {
        currentIndex = -1;
    }
    else
    {
        // The following region slides into the freed index, so the index changes only when the
        // last one was removed: with three regions and index 2, two remain and it becomes 1.
        currentIndex = std::min(currentIndex, Count() - 1);
    }
}

void RegionList::SetCurrentIndex(int index)
{
    if (index >= 0 && index < Count())
    {
        currentIndex = index;
    }
}

std::shared_ptr<SingleRegion> RegionList::At(int index) const
{
    if (index < 0 || index >= Count())
    {
        return nullptr;
    }
    return regions[size_t(index)];
}

int RegionList::HitTest(const QPointF& point, const VlRect& reference, float zoom, int& handle) const
{
    handle = 0;
    // Compared with squared distances, so a region whose centre is 100000 pixels or more from the
    // point cannot win in this pass.
    float best = 1e10f;
    int result = -1;
    for (int i = 0; i < Count(); ++i)
    {
        if (i == currentIndex)
        {
            continue;
        }
        const SingleRegion& region = *regions[size_t(i)];
        const int h = region.HitTest(point, false, reference, zoom);
        const QPointF centre = region.GetCentrePixels(reference);
        const float dx = float(point.x() - centre.x());
        const float dy = float(point.y() - centre.y());
        const float distance = dx * dx + dy * dy;
        // The strict comparison keeps the earlier region when two centres are equally far away.
        // The handle is stored together with the index so that both describe the same region.
        if (h != 0 && distance < best)
        {
            best = distance;
            result = i;
            handle = h;
        }
    }
    if (result >= 0)
    {
        return result;
    }
    if (currentIndex >= 0 && currentIndex < Count())
    {
        // The current region is tested in full, and a miss sets handle back to 0 to go with the
        // result -1.
        handle = regions[size_t(currentIndex)]->HitTest(point, true, reference, zoom);
        if (handle != 0)
        {
            result = currentIndex;
        }
    }
    return result;
}

void RegionList::ClearHoverHandles()
{
    for (const auto& region : regions)
    {
        region->hoverHandle = 0;
        region->Validate();
    }
}

void RegionList::ClearActiveHandles()
{
    for (const auto& region : regions)
    {
        region->activeHandle = 0;
        region->Validate();
    }
}

VlRect RegionList::GetOverlayRect(const VlRect& reference) const
{
    VlRect result = reference;
    // Starts from the single top-left pixel of the reference, which is also the result for an
    // empty list.
    result.right = reference.left + 1;
    result.bottom = reference.top + 1;
    for (int i = 0; i < Count(); ++i)
    {
        result = result.Union(regions[size_t(i)]->GetOverlayRect(i == currentIndex, reference));
    }
    return result;
}

QPointF ComputeRegionCentroid(const RegionList& list, const VlRect& reference)
{
    float sumX = 0.0f;
    float sumY = 0.0f;
    float area = 0.0f;
    for (const auto& region : list.regions)
    {
        QPainterPath inner;
        QPainterPath outer;
        QPolygonF handles;
        QPointF centre(0.0, 0.0);
        // Only the centre is used here; the paths and handles are required by the call and
        // discarded.
        region->GetOverlayPaths(inner, outer, handles, centre, 1.0f, reference);
        const float weight = region->GetArea();
        sumX += float(centre.x()) * weight;
        sumY += float(centre.y()) * weight;
        area += weight;
    }
    // Guards the division when the list is empty or the areas vanish. Otherwise weights 1 and 3 at
    // x 100 and 200 give 700 / 4 = 175.
    if (area > 1e-7f)
    {
        const float cx = sumX / area;
        const float cy = sumY / area;
        // Regions read from outside can be huge enough to overflow the sums; such a centre is no place.
        if (std::isfinite(cx) && std::isfinite(cy))
        {
            return QPointF(cx, cy);
        }
    }
    // The right and bottom edges are exclusive, so the middle lies between the first and last
    // pixel: 0 to 101 gives 50, 0 to 100 gives 49.5. Converting to double first avoids integer
    // overflow.
    const double cx = (double(reference.right) - double(reference.left) - 1.0) * 0.5 + double(reference.left);
    const double cy = (double(reference.bottom) - double(reference.top) - 1.0) * 0.5 + double(reference.top);
    return QPointF(float(cx), float(cy));
}
