#include "blur/LensBlurPlanes.h"

#include "blur/BlockTransform.h"
#include "blur/BlurKernel.h"
#include "blur/FftPolicy.h"
#include "blur/JobGroup.h"
#include "blur/KernelShapeFactory.h"
#include "blur/MultiplyPermSpectra.h"
#include "blur/ScratchBuffer.h"
#include "image/ImageOperations.h"
#include "image/ProgressUpdateSink.h"
#include "render/AbortTester.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>

namespace
{
constexpr float kPi = 3.1415927f;
constexpr float kMinimumWeight = 0.001f;

float Ramp(float v, float lo, float hi)
{
    if (v < lo)
        return 0.0f;
    if (v >= hi)
        return 1.0f;
    return (v - lo) / (hi - lo);
}

// The angle of every pixel around the centre, y pointing up, folded into [0, pi] so that opposite
// directions coincide: a stretched kernel looks the same turned by half a circle.
void FillAnglePlane(SingleChannelImage<float>& anglePlane, const QPointF& centre)
{
    const VlRect rect = anglePlane.Rect();
    const float cx = float(centre.x());
    const float cy = float(centre.y());
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        float* out = anglePlane.SampleAddress(rect.left, y);
        const float dy = cy - float(y);
        for (int x = rect.left; x < rect.right; ++x)
        {
            float a = std::atan2(dy, float(x) - cx);
            if (a < 0.0f)
                a += kPi;
            out[x - rect.left] = a;
        }
    }
}

// A plane over rect in memory reused from pair to pair, rows contiguous as the transform needs.
SingleChannelImage<float> PlaneIn(ScratchBuffer& memory, const VlRect& rect)
{
    const size_t bytes = size_t(rect.Width()) * size_t(rect.Height()) * sizeof(float);
    return SingleChannelImage<float>(ImageFormat::Plane(), memory.Reserve(bytes),
                                     rect.Width() * int(sizeof(float)), rect);
}

// Sets the block plane to the source over region (where the source covers it) and to 0 elsewhere. A
// region that every caller's source covers makes the block, and so its transform's rounding, the same
// however the planes were cut into tiles.
void LoadBlock(SingleChannelImage<float>& block, const SingleChannelImage<float>& source,
               const VlRect& region)
{
    const VlRect blockRect = block.Rect();
    const VlRect loaded = blockRect.Intersection(source.Rect()).Intersection(region);
    for (const VlRect& piece : blockRect.Subtract(loaded))
        FillPlane(block, 0.0f, piece);
    if (loaded.IsEmpty())
        return;
    SingleChannelImage<float> view(block, loaded);
    CopyPlaneOverlap(view, source);
}

// destination += weight × block over rect, which lies inside all three.
void AccumulateWeighted(SingleChannelImage<float>& destination, const SingleChannelImage<float>& weights,
                        const SingleChannelImage<float>& block, const VlRect& rect)
{
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        float* out = destination.SampleAddress(rect.left, y);
        const float* w = weights.SampleAddress(rect.left, y);
        const float* b = block.SampleAddress(rect.left, y);
        for (int i = 0; i < rect.Width(); ++i)
            out[i] += w[i] * b[i];
    }
}

// destination += weight × (scale × source) over rect, which lies inside all three: a convolution with a
// kernel of the single sample scale, added in like AccumulateWeighted adds a transformed block.
void AccumulateScaled(SingleChannelImage<float>& destination, const SingleChannelImage<float>& weights,
                      const SingleChannelImage<float>& source, float scale, const VlRect& rect)
{
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        float* out = destination.SampleAddress(rect.left, y);
        const float* w = weights.SampleAddress(rect.left, y);
        const float* b = source.SampleAddress(rect.left, y);
        for (int i = 0; i < rect.Width(); ++i)
            out[i] += w[i] * (scale * b[i]);
    }
}

// The weights of one pair into weightPlane over area, with the bounding rectangle of those of at least
// 0.001, or with everyWeight of all above 0. Without zoom sectors (angles null) every angle weighs exactly 1,
// so the angle plane is neither built nor read.
template <bool WithAngles>
VlRect
WriteLevelSectorWeights(const Trapezoid& focusTrapezoid, const Trapezoid& angleTrapezoid,
                        const SingleChannelImage<float>& focusPlane, const SingleChannelImage<float>* angles,
                        SingleChannelImage<float>& weightPlane, const VlRect& area, bool everyWeight = false)
{
    const float least = everyWeight ? std::numeric_limits<float>::denorm_min() : kMinimumWeight;
    const auto [t0, t1, t2, t3] = focusTrapezoid;
    const auto [a0, a1, a2, a3] = angleTrapezoid;
    const float d1 = a1 - a0;
    const float d2 = a2 - a0;
    const float d3 = (1e-7f + a3) - a0;

    int left = area.right;
    int right = area.left;
    int top = area.bottom;
    int bottom = area.top;
    for (int y = area.top; y < area.bottom; ++y)
    {
        const float* focus = focusPlane.SampleAddress(area.left, y);
        const float* angle = WithAngles ? angles->SampleAddress(area.left, y) : nullptr;
        float* out = weightPlane.SampleAddress(area.left, y);
        int rowLeft = area.Width();
        int rowRight = -1;
        for (int i = 0; i < area.Width(); ++i)
        {
            const float v = focus[i];
            float w = Ramp(v, t0, t1) - Ramp(v, t2, t3);
            if constexpr (WithAngles)
            {
                float d = angle[i] - a0;
                if (d < 0.0f)
                    d += kPi;
                else if (d >= kPi)
                    d -= kPi;
                const float up = (d < -1e-7f) ? 0.0f : (d >= d1) ? 1.0f : (d + 1e-7f) / (d1 + 1e-7f);
                const float down = Ramp(d, d2, d3);
                w = w * (up - down);
            }
            out[i] = w;
            if (w >= least)
            {
                rowLeft = std::min(rowLeft, i);
                rowRight = i;
            }
        }
        if (rowRight >= 0)
        {
            left = std::min(left, area.left + rowLeft);
            right = std::max(right, area.left + rowRight + 1);
            top = std::min(top, y);
            bottom = y + 1;
        }
    }
    if (right <= left)
        return VlRect();
    return VlRect(left, top, right, bottom);
}
} // namespace

VlRect ComputeLevelSectorWeights(const Trapezoid& focusTrapezoid, const Trapezoid& angleTrapezoid,
                                 const SingleChannelImage<float>& focusPlane,
                                 const SingleChannelImage<float>& anglePlane,
                                 SingleChannelImage<float>& weightPlane)
{
    const VlRect area = weightPlane.Rect().Intersection(focusPlane.Rect()).Intersection(anglePlane.Rect());
    return WriteLevelSectorWeights<true>(focusTrapezoid, angleTrapezoid, focusPlane, &anglePlane, weightPlane,
                                         area);
}

namespace
{
// Buffers for one cell's convolution at a time.
struct WorkerMemory
{
    ScratchBuffer block;
    ScratchBuffer spectrum;
    ScratchBuffer product;
    ScratchBuffer weights;
};

// The buffers of every layered blur running in the process, lent to one job at a time. There are never
// more of them than jobs that ran at once, and they serve every group and tile of a render, so a cell
// seldom costs fresh pages; when the last layered blur ends, they are freed, so nothing stays held after a
// render.
class SharedWorkerMemory
{
public:
    // Keeps the buffers while a layered blur runs.
    class Use
    {
    public:
        Use()
        {
            bool first = false;
            {
                std::lock_guard<std::mutex> lock(Mutex());
                first = Users()++ == 0;
            }
            if (first)
                FftwPlanCache::BlursStarting();
        }
        ~Use()
        {
            std::vector<std::unique_ptr<WorkerMemory>> released;
            bool last = false;
            {
                std::lock_guard<std::mutex> lock(Mutex());
                last = --Users() == 0;
                if (last)
                    released.swap(Idle());
            }
            if (last)
                FftwPlanCache::BlursEnded();
        }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
    };

    // One set of buffers for the lifetime of the lease.
    class Lease
    {
    public:
        Lease()
        {
            std::lock_guard<std::mutex> lock(Mutex());
            if (!Idle().empty())
            {
                memory = std::move(Idle().back());
                Idle().pop_back();
            }
        }
        ~Lease()
        {
            if (!memory)
                return;
            std::lock_guard<std::mutex> lock(Mutex());
            Idle().push_back(std::move(memory));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        WorkerMemory& operator*()
        {
            if (!memory)
                memory = std::make_unique<WorkerMemory>();
            return *memory;
        }

    private:
        std::unique_ptr<WorkerMemory> memory;
    };

private:
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static int& Users()
    {
        static int users = 0;
        return users;
    }
    static std::vector<std::unique_ptr<WorkerMemory>>& Idle()
    {
        static std::vector<std::unique_ptr<WorkerMemory>> idle;
        return idle;
    }
};

// One focus level and zoom sector.
struct PairSettings
{
    int level;
    float focus;
    float zoomShare;
    float rotation;
    Trapezoid focusTrapezoid;
    Trapezoid angleTrapezoid;
    QPoint reach;       // how far the pair's kernel reaches, x and y
    int reachClass = 0; // see halvo::fft::kReachClassCount
    // A kernel of one sample (the sharp level's) scales the planes by that sample: no transform.
    bool single = false;
    float sample = 0.0f;
};

// Every pair in the order the planes accumulate them: levels ascending, sectors within a level.
std::vector<PairSettings> ListPairs(const BlurKernel& kernel, float twist)
{
    std::vector<PairSettings> pairs;
    const int zoomSteps = kernel.GetZoomStepCount();
    const std::vector<FocusLevel>& levels = kernel.levels;
    const int levelCount = int(levels.size());
    for (int i = 0; i < levelCount; ++i)
    {
        const float f = levels[size_t(i)].focus;
        const float zoomShare = 1.0f - 0.5f * f;
        const int sectors = std::max(1, int(std::floor(float(zoomSteps) * zoomShare + 0.5f)));
        const float sectorWidth = float(3.141592654 / sectors);

        // Each level's focus weight is a tent from its lower to its upper neighbour; the first level
        // holds everything below it, the last everything above.
        const bool first = i == 0;
        const bool last = i == levelCount - 1;
        const Trapezoid focusTrapezoid = {first ? -1.0f : levels[size_t(i - 1)].focus, first ? 0.0f : f,
                                          last ? 100.0f : f, last ? 101.0f : levels[size_t(i + 1)].focus};
        for (int k = 0; k < sectors; ++k)
        {
            const float c = (float(k) + 0.5f) * sectorWidth;
            const Trapezoid angleTrapezoid = sectors == 1 ? Trapezoid{0.0f, 0.0f, kPi, kPi}
                                                          : Trapezoid{c - sectorWidth, c, c, c + sectorWidth};
            const float rotation = c + twist;
            PairSettings pair{i,
                              f,
                              zoomShare,
                              rotation,
                              focusTrapezoid,
                              angleTrapezoid,
                              KernelReach(kernel, f, zoomShare, rotation)};
            if (pair.reach == QPoint(0, 0))
            {
                // Rasterised like any kernel, into its one sample: the identity, or the shape's value there.
                float sample = 0.0f;
                SingleChannelImage<float> one(ImageFormat::Plane(), &sample, int(sizeof(float)),
                                              VlRect(0, 0, 1, 1));
                RasterizeKernel(kernel, f, zoomShare, rotation, one);
                pair.single = true;
                pair.sample = sample;
            }
            pairs.push_back(pair);
        }
    }
    return pairs;
}

// Sorts the pairs into reach classes (halving from the widest pair's reach) and returns each class's
// widest reach, x and y.
std::vector<QPoint> AssignReachClasses(std::vector<PairSettings>& pairs)
{
    int widest = 1;
    for (const PairSettings& pair : pairs)
        widest = std::max({widest, pair.reach.x(), pair.reach.y()});
    std::vector<QPoint> classReach(halvo::fft::kReachClassCount, QPoint(0, 0));
    for (PairSettings& pair : pairs)
    {
        const int reach = std::max(pair.reach.x(), pair.reach.y());
        int limit = widest;
        int k = 0;
        while (k + 1 < halvo::fft::kReachClassCount && 2 * reach <= limit)
        {
            limit /= 2;
            ++k;
        }
        pair.reachClass = k;
        QPoint& r = classReach[size_t(k)];
        r = QPoint(std::max(r.x(), pair.reach.x()), std::max(r.y(), pair.reach.y()));
    }
    return classReach;
}

// The cells of an output rectangle: squares of one side from its top-left corner, the last ones in each
// row and column cut by the rectangle.
struct CellGrid
{
    VlRect rect;
    int side = 1;
    int columns = 0;
    int rows = 0;

    CellGrid(const VlRect& rect_, int side_) : rect(rect_), side(std::max(side_, 1))
    {
        if (!rect.IsEmpty())
        {
            columns = (rect.Width() + side - 1) / side;
            rows = (rect.Height() + side - 1) / side;
        }
    }
    int Count() const { return columns * rows; }
    VlRect Cell(int index) const
    {
        const int left = rect.left + (index % columns) * side;
        const int top = rect.top + (index / columns) * side;
        return VlRect(left, top, std::min(left + side, rect.right), std::min(top + side, rect.bottom));
    }
};

// For every cell and level, the rectangle within the cell of the pixels where the level's focus weight
// can be above 0: those whose focus value lies from the level below's focus up to (not including) the level
// above's; the first level reaches down and the last up without end. With j the number of levels at or
// below a pixel's value, that is levels j - 1 and j. One pass over the area.
std::vector<VlRect> FindLevelPresence(const std::vector<FocusLevel>& levels,
                                      const SingleChannelImage<float>& focusPlane, const VlRect& area,
                                      const CellGrid& grid)
{
    const std::size_t levelCount = levels.size();
    std::vector<VlRect> presence(std::size_t(grid.Count()) * levelCount);
    if (area.IsEmpty() || levelCount == 0)
        return presence;
    std::vector<float> focus;
    focus.reserve(levelCount);
    for (const FocusLevel& level : levels)
        focus.push_back(level.focus);
    // The search below needs ascending levels, as the kernel builds them; any others weigh everywhere.
    if (!std::is_sorted(focus.begin(), focus.end()))
    {
        for (int cell = 0; cell < grid.Count(); ++cell)
        {
            const VlRect rect = grid.Cell(cell).Intersection(area);
            for (std::size_t level = 0; level < levelCount; ++level)
                presence[std::size_t(cell) * levelCount + level] = rect;
        }
        return presence;
    }
    struct Bounds
    {
        int left = std::numeric_limits<int>::max();
        int right = std::numeric_limits<int>::min();
        int top = std::numeric_limits<int>::max();
        int bottom = std::numeric_limits<int>::min();
    };
    std::vector<Bounds> bounds(presence.size());
    const int lastLevel = int(levelCount) - 1;
    for (int y = area.top; y < area.bottom; ++y)
    {
        const int cellRow = (y - grid.rect.top) / grid.side;
        const float* values = focusPlane.SampleAddress(area.left, y) - area.left;
        for (int cellLeft = grid.rect.left + (area.left - grid.rect.left) / grid.side * grid.side;
             cellLeft < area.right; cellLeft += grid.side)
        {
            const int cellColumn = (cellLeft - grid.rect.left) / grid.side;
            Bounds* cellBounds =
                &bounds[(std::size_t(cellRow) * std::size_t(grid.columns) + std::size_t(cellColumn)) *
                        levelCount];
            const int from = std::max(cellLeft, area.left);
            const int to = std::min(cellLeft + grid.side, area.right);
            float lastValue = std::numeric_limits<float>::quiet_NaN();
            int atOrBelow = 0;
            for (int x = from; x < to; ++x)
            {
                const float value = values[x];
                if (!(value == lastValue))
                {
                    lastValue = value;
                    atOrBelow = int(std::upper_bound(focus.begin(), focus.end(), value) - focus.begin());
                }
                for (int level = std::max(atOrBelow - 1, 0); level <= std::min(atOrBelow, lastLevel); ++level)
                {
                    Bounds& b = cellBounds[level];
                    b.left = std::min(b.left, x);
                    b.right = std::max(b.right, x + 1);
                    b.top = std::min(b.top, y);
                    b.bottom = y + 1;
                }
            }
        }
    }
    for (std::size_t i = 0; i < bounds.size(); ++i)
    {
        const Bounds& b = bounds[i];
        if (b.right > b.left)
            presence[i] = VlRect(b.left, b.top, b.right, b.bottom);
    }
    return presence;
}

// A plane over rect on samples, rows contiguous.
SingleChannelImage<float> PlaneAt(float* samples, const VlRect& rect)
{
    return SingleChannelImage<float>(ImageFormat::Plane(), samples, rect.Width() * int(sizeof(float)), rect);
}

// Reports the share of the work done, from whichever thread finishes a piece; the sum only grows, and the
// reports are made one at a time, so the sink sees a rising value.
class SharedProgress
{
public:
    SharedProgress(ProgressUpdateSink& sink, double total) : sink(sink), total(std::max(total, 1.0)) {}

    void Add(double work)
    {
        std::lock_guard<std::mutex> lock(mutex);
        done += work;
        reported = std::min(1.0, done / total);
        sink.Update(reported);
    }

    // The call is done: whatever was not counted weighs nothing here.
    void Finish()
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (reported < 1.0)
            sink.Update(1.0);
        reported = 1.0;
    }

private:
    ProgressUpdateSink& sink;
    const double total;
    double done = 0.0;
    double reported = 0.0;
    std::mutex mutex;
};

// Consecutive pairs of one reach class, convolved together cell by cell.
struct PairGroup
{
    std::size_t first;
    std::size_t end;
    int reachClass;
    std::vector<int> cells; // those where a pair of the group weighs
};

// The convolution of the layered blur in fixed blocks. The output is cut into cells (CellGrid); the pairs
// are taken in list order, a group of them at a time, and for each cell where a pair of the group weighs,
// each plane is transformed forward once, multiplied by each pair's kernel spectrum, transformed back over
// the rows the pair weighs and added in by its weights. Every plane adds the pairs in list order, and each
// cell's block depends only on the cell and the pair's class, so the sums are the same whichever threads
// do the work and however the planes were split into tasks along the cells.
class CellConvolution
{
public:
    CellConvolution(const std::vector<std::shared_ptr<SingleChannelImage<float>>>& sourcePlanes,
                    const std::vector<std::shared_ptr<SingleChannelImage<float>>>& destinationPlanes,
                    const BlurKernel& kernel, const SingleChannelImage<float>& focusPlane,
                    const SingleChannelImage<float>* angles, const AbortTester& abortTester, int cellSide)
        : sources(sourcePlanes), destinations(destinationPlanes), kernel(kernel), focusPlane(focusPlane),
          angles(angles), abortTester(abortTester),
          planeCount(std::min(sourcePlanes.size(), destinationPlanes.size())),
          grid(destinationPlanes.front()->Rect(), cellSide)
    {
        // How far any of the kernel's shapes reaches, turned any way: its largest half-axis. The blur task's
        // source planes reach this far beyond its tile (the kernel margin); the kernels' rotated bounding
        // boxes, which size the blocks, may reach farther, but only with samples of 0.
        const float reach = kernel.radius * (kernel.edgeSoftness + 1.0f);
        supportExtent =
            std::max(int(std::floor(reach * std::max(kernel.aspect, 1.0f) + 0.5f)),
                     int(std::floor(reach * (kernel.aspect < 1.0f ? 1.0f / kernel.aspect : 1.0f) + 0.5f)));
        VlRect area = grid.rect.Intersection(focusPlane.Rect());
        if (angles)
            area = area.Intersection(angles->Rect());
        presence = FindLevelPresence(kernel.levels, focusPlane, area, grid);
    }

    void Run(std::vector<PairSettings> pairs, ProgressUpdateSink& progress)
    {
        pairs_ = std::move(pairs);
        const std::vector<QPoint> classReach = AssignReachClasses(pairs_);
        transforms.resize(classReach.size());
        margins = classReach;
        for (const PairSettings& pair : pairs_)
        {
            // Only classes with a kernel of more than one sample transform anything.
            BlockTransform& transform = transforms[std::size_t(pair.reachClass)];
            if (pair.single || transform.Width() > 0)
                continue;
            const QPoint reach = classReach[std::size_t(pair.reachClass)];
            transform = BlockTransform(halvo::fft::FriendlyTransformSide(grid.side + 2 * reach.x()),
                                       halvo::fft::FriendlyTransformSide(grid.side + 2 * reach.y()));
        }
        const std::vector<PairGroup> groups = GroupPairs();

        double total = 0.0;
        for (const PairGroup& group : groups)
            for (int cell : group.cells)
                total += double(WorkOf(group, cell));
        SharedProgress shared(progress, total);

        // Two sets of kernel spectra: the next group's are made while the current group's cells are
        // convolved.
        std::deque<ScratchBuffer> spectra[2];
        std::vector<const fftwf_complex*> ready[2];
        auto kernelJobs = [&](const PairGroup& group, int slot, std::vector<std::function<void()>>& jobs)
        {
            const std::size_t count = group.end - group.first;
            spectra[slot].resize(std::max(spectra[slot].size(), count));
            ready[slot].assign(count, nullptr);
            for (std::size_t i = 0; i < count; ++i)
                if (!pairs_[group.first + i].single)
                    jobs.push_back(
                        [this, &group, &spectra, &ready, slot, i]
                        {
                            ready[slot][i] =
                                KernelSpectrum(pairs_[group.first + i], transforms[size_t(group.reachClass)],
                                               spectra[slot][i]);
                        });
        };

        if (!groups.empty())
        {
            std::vector<std::function<void()>> jobs;
            kernelJobs(groups.front(), 0, jobs);
            JobGroup::Run(std::move(jobs));
        }
        for (std::size_t g = 0; g < groups.size(); ++g)
        {
            abortTester.CheckAbort();
            const int slot = int(g % 2);
            const PairGroup& group = groups[g];
            std::vector<std::function<void()>> jobs;
            if (g + 1 < groups.size())
                kernelJobs(groups[g + 1], 1 - slot, jobs);
            for (int cell : group.cells)
                jobs.push_back(
                    [this, &group, &ready, &shared, slot, cell]
                    {
                        ConvolveCell(group, cell, ready[slot]);
                        shared.Add(double(WorkOf(group, cell)));
                    });
            JobGroup::Run(std::move(jobs));
        }
        abortTester.CheckAbort();
        shared.Finish();
    }

private:
    const VlRect& Presence(int cell, int level) const
    {
        return presence[std::size_t(cell) * kernel.levels.size() + std::size_t(level)];
    }

    // Runs of consecutive pairs of one class, each as long as the memory for its kernel spectra allows, with
    // the cells where any of their levels weighs.
    std::vector<PairGroup> GroupPairs() const
    {
        std::vector<PairGroup> groups;
        std::size_t first = 0;
        while (first < pairs_.size())
        {
            const int reachClass = pairs_[first].reachClass;
            const BlockTransform& transform = transforms[std::size_t(reachClass)];
            // Two groups' spectra are held at once.
            const std::size_t limit =
                std::size_t(halvo::fft::PairsPerGroup(2 * transform.SpectrumCount() * sizeof(fftwf_complex)));
            std::size_t end = first + 1;
            while (end < pairs_.size() && end - first < limit && pairs_[end].reachClass == reachClass)
                ++end;
            PairGroup group{first, end, reachClass, {}};
            for (int cell = 0; cell < grid.Count(); ++cell)
            {
                for (std::size_t p = first; p < end; ++p)
                {
                    if (!Presence(cell, pairs_[p].level).IsEmpty())
                    {
                        group.cells.push_back(cell);
                        break;
                    }
                }
            }
            if (!group.cells.empty())
                groups.push_back(std::move(group));
            first = end;
        }
        return groups;
    }

    // A cell's share of the progress: its block's forward transforms and one backward per pair that may
    // weigh there.
    std::size_t WorkOf(const PairGroup& group, int cell) const
    {
        std::size_t present = 1;
        for (std::size_t p = group.first; p < group.end; ++p)
            present += Presence(cell, pairs_[p].level).IsEmpty() ? 0 : 1;
        const BlockTransform& transform = transforms[std::size_t(group.reachClass)];
        const std::size_t area = transform.Width() > 0
                                     ? std::size_t(transform.Width()) * std::size_t(transform.Height())
                                     : std::size_t(grid.side) * std::size_t(grid.side);
        return present * area;
    }

    // The pair's kernel over a block of the transform's size, transformed into memory. The kernel's shape is
    // copied, since rasterising prepares it and other threads rasterise other pairs at the same time.
    const fftwf_complex* KernelSpectrum(const PairSettings& pair, const BlockTransform& transform,
                                        ScratchBuffer& memory) const
    {
        abortTester.CheckAbort();
        BlurKernel own = kernel;
        if (kernel.shape)
            own.shape = CloneKernelShape(*kernel.shape);
        SharedWorkerMemory::Lease lease;
        SingleChannelImage<float> block =
            PlaneIn((*lease).block, VlRect(0, 0, transform.Width(), transform.Height()));
        RasterizeKernel(own, pair.focus, pair.zoomShare, pair.rotation, block);
        abortTester.CheckAbort();
        auto* spectrum =
            static_cast<fftwf_complex*>(memory.Reserve(transform.SpectrumCount() * sizeof(fftwf_complex)));
        transform.Forward(block.Samples(), spectrum);
        return spectrum;
    }

    // One cell through the group's pairs, every plane.
    void ConvolveCell(const PairGroup& group, int cellIndex,
                      const std::vector<const fftwf_complex*>& kernelSpectra) const
    {
        abortTester.CheckAbort();
        const VlRect cell = grid.Cell(cellIndex);
        SharedWorkerMemory::Lease lease;
        WorkerMemory& memory = *lease;

        // The weights of each pair over the rectangle where its level may weigh in this cell.
        struct Active
        {
            std::size_t pair;
            float* weights; // over area
            VlRect area;
            VlRect valid;
        };
        std::size_t weightFloats = 0;
        for (std::size_t p = group.first; p < group.end; ++p)
        {
            const VlRect area = Presence(cellIndex, pairs_[p].level);
            weightFloats += std::size_t(area.Width()) * std::size_t(area.Height());
        }
        auto* weightMemory = static_cast<float*>(memory.weights.Reserve(weightFloats * sizeof(float)));
        std::vector<Active> active;
        active.reserve(group.end - group.first);
        for (std::size_t p = group.first; p < group.end; ++p)
        {
            const PairSettings& settings = pairs_[p];
            const VlRect area = Presence(cellIndex, settings.level);
            if (area.IsEmpty())
                continue;
            float* samples = weightMemory;
            weightMemory += std::size_t(area.Width()) * std::size_t(area.Height());
            SingleChannelImage<float> weights = PlaneAt(samples, area);
            const VlRect valid =
                angles ? WriteLevelSectorWeights<true>(settings.focusTrapezoid, settings.angleTrapezoid,
                                                       focusPlane, angles, weights, area, true)
                       : WriteLevelSectorWeights<false>(settings.focusTrapezoid, settings.angleTrapezoid,
                                                        focusPlane, nullptr, weights, area, true);
            if (!valid.IsEmpty())
                active.push_back({p, samples, area, valid});
        }
        if (active.empty())
            return;

        for (std::size_t j = 0; j < planeCount; ++j)
        {
            abortTester.CheckAbort();
            // The plane's spectrum over the cell's block, made when the first pair needs it.
            const fftwf_complex* spectrum = nullptr;
            for (const Active& a : active)
            {
                const PairSettings& settings = pairs_[a.pair];
                if (settings.single)
                {
                    AccumulateScaled(*destinations[j], PlaneAt(a.weights, a.area), *sources[j],
                                     settings.sample, a.valid);
                    continue;
                }
                if (!spectrum)
                    spectrum = CellSpectrum(group.reachClass, cell, *sources[j], memory);
                const BlockTransform& transform = transforms[std::size_t(group.reachClass)];
                auto* product = static_cast<fftwf_complex*>(
                    memory.product.Reserve(transform.SpectrumCount() * sizeof(fftwf_complex)));
                halvo::fft::MultiplyHalfSpectra(spectrum, kernelSpectra[a.pair - group.first], product,
                                                transform.Width(), transform.Height(),
                                                transform.BackwardScale(), transform.Stride());
                // Back into the block memory, over the rows the pair weighs; the spectrum stays.
                SingleChannelImage<float> block = BlockPlane(group.reachClass, cell, memory);
                transform.BackwardRows(product, a.valid.top - block.Rect().top,
                                       a.valid.bottom - block.Rect().top, block.Samples());
                AccumulateWeighted(*destinations[j], PlaneAt(a.weights, a.area), block, a.valid);
            }
        }
    }

    // The block of a cell for a reach class: the cell grown by the class's reach to the transform's size.
    VlRect BlockRect(int reachClass, const VlRect& cell) const
    {
        const BlockTransform& transform = transforms[std::size_t(reachClass)];
        const QPoint margin = margins[std::size_t(reachClass)];
        const int left = cell.left - margin.x();
        const int top = cell.top - margin.y();
        return VlRect(left, top, left + transform.Width(), top + transform.Height());
    }

    // The plane over the cell's block in the job's block memory.
    SingleChannelImage<float> BlockPlane(int reachClass, const VlRect& cell, WorkerMemory& memory) const
    {
        return PlaneIn(memory.block, BlockRect(reachClass, cell));
    }

    // The source's spectrum over the cell's block, in the job's spectrum memory. The block holds the source
    // only as far as the kernels reach: beyond that its samples cannot touch the cell's result, and zeros
    // there keep the block, and its rounding, the same in every tile.
    const fftwf_complex* CellSpectrum(int reachClass, const VlRect& cell,
                                      const SingleChannelImage<float>& source, WorkerMemory& memory) const
    {
        const BlockTransform& transform = transforms[std::size_t(reachClass)];
        const QPoint margin = margins[std::size_t(reachClass)];
        const int loadX = std::min(margin.x(), supportExtent);
        const int loadY = std::min(margin.y(), supportExtent);
        SingleChannelImage<float> block = BlockPlane(reachClass, cell, memory);
        LoadBlock(block, source,
                  VlRect(cell.left - loadX, cell.top - loadY, cell.right + loadX, cell.bottom + loadY));
        auto* spectrum = static_cast<fftwf_complex*>(
            memory.spectrum.Reserve(transform.SpectrumCount() * sizeof(fftwf_complex)));
        transform.Forward(block.Samples(), spectrum);
        return spectrum;
    }

    const std::vector<std::shared_ptr<SingleChannelImage<float>>>& sources;
    const std::vector<std::shared_ptr<SingleChannelImage<float>>>& destinations;
    const BlurKernel& kernel;
    const SingleChannelImage<float>& focusPlane;
    const SingleChannelImage<float>* angles;
    const AbortTester& abortTester;
    const std::size_t planeCount;
    const CellGrid grid;
    std::vector<VlRect> presence;
    std::vector<PairSettings> pairs_;
    std::vector<BlockTransform> transforms; // by reach class
    std::vector<QPoint> margins;            // by reach class
    int supportExtent = 0;
};

// The fully blurred kernel's reach, the larger of x and y, stretched by zoom and turned any way.
int WidestReach(const BlurKernel& kernel)
{
    const float reach = kernel.radius * (kernel.edgeSoftness + 1.0f);
    const float stretched =
        reach * std::max(kernel.aspect, kernel.aspect < 1.0f ? 1.0f / kernel.aspect : 1.0f);
    return int(std::ceil(stretched * 1.4142136f));
}
} // namespace

int LayeredBlurCellSide(const BlurKernel& kernel)
{
    return halvo::fft::BlockCellSide(WidestReach(kernel));
}

void LensBlurPlanes(const std::vector<std::shared_ptr<SingleChannelImage<float>>>& sourcePlanes,
                    const std::vector<std::shared_ptr<SingleChannelImage<float>>>& destinationPlanes,
                    const BlurKernel& kernel, const SingleChannelImage<float>& focusPlane,
                    const QPointF& centre, float twist, ProgressUpdateSink& progress,
                    const AbortTester& abortTester)
{
    for (const auto& destination : destinationPlanes)
        FillPlane(*destination, 0.0f, destination->Rect());
    abortTester.CheckAbort();

    // Without zoom every level has one sector whose angle weight is 1 everywhere.
    std::unique_ptr<SingleChannelImage<float>> angles;
    if (kernel.GetZoomStepCount() > 0)
    {
        angles = std::make_unique<SingleChannelImage<float>>(ImageFormat::Plane(),
                                                             destinationPlanes.front()->Rect());
        FillAnglePlane(*angles, centre);
    }
    const SharedWorkerMemory::Use use;
    CellConvolution(sourcePlanes, destinationPlanes, kernel, focusPlane, angles.get(), abortTester,
                    LayeredBlurCellSide(kernel))
        .Run(ListPairs(kernel, twist), progress);
}
