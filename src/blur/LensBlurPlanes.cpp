#include "blur/LensBlurPlanes.h"

#include "blur/BlurKernel.h"
#include "blur/FftPlan.h"
#include "blur/FftPolicy.h"
#include "blur/JobGroup.h"
#include "blur/MultiplyPermSpectra.h"
#include "blur/ScratchBuffer.h"
#include "image/ImageOperations.h"
#include "image/ProgressUpdateSink.h"
#include "render/AbortTester.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>

namespace
{
constexpr float kPi = 3.1415927f;
constexpr float kMinimumWeight = 0.001f;
// Levels whose kernels reach less than this many pixels transform blocks sized for the full kernel.
constexpr int kSmallestOwnReach = 4;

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

// Sets the block plane to the source where the source covers it and to 0 elsewhere.
void LoadBlock(SingleChannelImage<float>& block, const SingleChannelImage<float>& source)
{
    const VlRect blockRect = block.Rect();
    for (const VlRect& piece : blockRect.Subtract(blockRect.Intersection(source.Rect())))
        FillPlane(block, 0.0f, piece);
    CopyPlaneOverlap(block, source);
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
// 0.001. Without zoom sectors (angles null) every angle weighs exactly 1, so the angle plane is neither
// built nor read.
template <bool WithAngles>
VlRect WriteLevelSectorWeights(const Trapezoid& focusTrapezoid, const Trapezoid& angleTrapezoid,
                               const SingleChannelImage<float>& focusPlane,
                               const SingleChannelImage<float>* angles,
                               SingleChannelImage<float>& weightPlane, const VlRect& area)
{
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
            if (w >= kMinimumWeight)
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
// Transform buffers for one plane's convolution at a time.
struct WorkerMemory
{
    ScratchBuffer block;
    ScratchBuffer spectrum;
    ScratchBuffer transform;
};

// The transform buffers of every layered blur running in the process, lent to one convolution at a time.
// There are never more of them than convolutions that ran at once, and they serve every level and tile
// of a render, so a level's blocks seldom cost fresh pages; when the last layered blur ends, they are
// freed, so nothing stays held after a render.
class SharedWorkerMemory
{
public:
    // Keeps the buffers while a layered blur runs.
    class Use
    {
    public:
        Use()
        {
            std::lock_guard<std::mutex> lock(Mutex());
            ++Users();
        }
        ~Use()
        {
            std::vector<std::unique_ptr<WorkerMemory>> released;
            std::lock_guard<std::mutex> lock(Mutex());
            if (--Users() == 0)
                released.swap(Idle());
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

// One focus level and zoom sector before its weights are known.
struct PairSettings
{
    int level;
    float focus;
    float zoomShare;
    float rotation;
    Trapezoid focusTrapezoid;
    Trapezoid angleTrapezoid;
    float progressAfter; // the share of the call done once this pair is added in
};

// A pair ready to convolve: its weights over its level's rectangle, the rectangle where they count, the plan
// of its block and the kernel's spectrum. Two of them alternate, so that the next pair is prepared while
// the planes of the current one are convolved.
struct PreparedPair
{
    // Over the rectangle of the pair's level only, in memory the slot keeps from pair to pair.
    std::optional<SingleChannelImage<float>> weights;
    ScratchBuffer weightMemory;
    VlRect valid;
    FftPlan plan;
    ScratchBuffer kernelSpectrumMemory;
    const fftwf_complex* kernelSpectrum = nullptr;
    // A kernel of one sample (the sharp level's) scales the planes by that sample: no transform.
    bool single = false;
    float sample = 0.0f;
    float progressAfter = 0.0f;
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
        const float from = float(i) / float(levelCount);
        const float to = float(i + 1) / float(levelCount);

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
            pairs.push_back({i, f, zoomShare, c + twist, focusTrapezoid, angleTrapezoid,
                             from + (to - from) * float(k + 1) / float(sectors)});
        }
    }
    return pairs;
}

// For every level, the rectangle within area of the pixels where its focus weight can be above 0: those
// whose focus value lies from the level below's focus up to (not including) the level above's; the first
// level reaches down and the last up without end. With j the number of levels at or below a pixel's
// value, that is levels j - 1 and j. One pass instead of one scan of the whole area per level and sector.
std::vector<VlRect> FindLevelBounds(const std::vector<FocusLevel>& levels,
                                    const SingleChannelImage<float>& focusPlane, const VlRect& area)
{
    const int levelCount = int(levels.size());
    std::vector<float> focus;
    focus.reserve(levels.size());
    for (const FocusLevel& level : levels)
        focus.push_back(level.focus);
    // The search below needs ascending levels, as the kernel builds them; any others weigh everywhere.
    if (!std::is_sorted(focus.begin(), focus.end()))
        return std::vector<VlRect>(levels.size(), area);
    struct Bounds
    {
        int left = std::numeric_limits<int>::max();
        int right = std::numeric_limits<int>::min();
        int top = std::numeric_limits<int>::max();
        int bottom = std::numeric_limits<int>::min();
    };
    std::vector<Bounds> bounds(levels.size());
    for (int y = area.top; y < area.bottom; ++y)
    {
        const float* values = focusPlane.SampleAddress(area.left, y);
        for (int x = area.left; x < area.right; ++x)
        {
            const int atOrBelow =
                int(std::upper_bound(focus.begin(), focus.end(), values[x - area.left]) - focus.begin());
            for (int level = std::max(atOrBelow - 1, 0); level <= std::min(atOrBelow, levelCount - 1);
                 ++level)
            {
                Bounds& b = bounds[size_t(level)];
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x + 1);
                b.top = std::min(b.top, y);
                b.bottom = y + 1;
            }
        }
    }
    std::vector<VlRect> result;
    result.reserve(levels.size());
    for (const Bounds& b : bounds)
        result.push_back(b.right > b.left ? VlRect(b.left, b.top, b.right, b.bottom) : VlRect());
    return result;
}

// The convolution of the layered blur, pair after pair. Every plane adds the pairs in list order, so the
// sums are the same whichever threads do the work.
class LayeredConvolution
{
public:
    LayeredConvolution(const std::vector<std::shared_ptr<SingleChannelImage<float>>>& sourcePlanes,
                       const std::vector<std::shared_ptr<SingleChannelImage<float>>>& destinationPlanes,
                       const BlurKernel& kernel, const SingleChannelImage<float>& focusPlane,
                       const SingleChannelImage<float>* angles, const AbortTester& abortTester)
        : sources(sourcePlanes), destinations(destinationPlanes), kernel(kernel), focusPlane(focusPlane),
          angles(angles), abortTester(abortTester),
          planeCount(std::min(sourcePlanes.size(), destinationPlanes.size())),
          outputRect(destinationPlanes.front()->Rect())
    {
        // The fully blurred kernel's reach before rotation, stretched by zoom.
        const float reach = kernel.radius * (kernel.edgeSoftness + 1.0f);
        extentX = int(std::floor(reach * std::max(kernel.aspect, 1.0f) + 0.5f));
        extentY = int(std::floor(reach * (kernel.aspect < 1.0f ? 1.0f / kernel.aspect : 1.0f) + 0.5f));
        VlRect area = outputRect.Intersection(focusPlane.Rect());
        if (angles)
            area = area.Intersection(angles->Rect());
        levelBounds = FindLevelBounds(kernel.levels, focusPlane, area);
    }

    void Run(const std::vector<PairSettings>& pairs, ProgressUpdateSink& progress)
    {
        PreparedPair prepared[2];
        std::size_t nextPair = 0;
        // Prepares the next pair with weights into slot; false when none is left.
        auto prepareNext = [&](PreparedPair& slot)
        {
            while (nextPair < pairs.size())
            {
                if (Prepare(pairs[nextPair++], slot))
                    return true;
            }
            return false;
        };

        int current = 0;
        bool ready = prepareNext(prepared[current]);
        while (ready)
        {
            PreparedPair& pair = prepared[current];
            PreparedPair& following = prepared[1 - current];
            bool followingReady = false;
            std::vector<std::function<void()>> jobs;
            jobs.reserve(planeCount + 1);
            for (std::size_t j = 0; j < planeCount; ++j)
                jobs.push_back([this, &pair, j] { ConvolvePlane(pair, j); });
            jobs.push_back([&] { followingReady = prepareNext(following); });
            JobGroup::Run(std::move(jobs));
            abortTester.CheckAbort();
            progress.Update(pair.progressAfter);
            current = 1 - current;
            ready = followingReady;
        }
    }

private:
    // The pair's weights, and when any count, its block, plan and kernel spectrum.
    bool Prepare(const PairSettings& settings, PreparedPair& slot)
    {
        abortTester.CheckAbort();
        // Beyond its level's rectangle a pair weighs 0; the weights there are neither written nor read.
        const VlRect area = levelBounds[size_t(settings.level)];
        if (area.IsEmpty())
            return false;
        SingleChannelImage<float>& weights = slot.weights.emplace(
            ImageFormat::Plane(),
            slot.weightMemory.Reserve(size_t(area.Width()) * size_t(area.Height()) * sizeof(float)),
            area.Width() * int(sizeof(float)), area);
        slot.valid = angles ? WriteLevelSectorWeights<true>(settings.focusTrapezoid, settings.angleTrapezoid,
                                                            focusPlane, angles, weights, area)
                            : WriteLevelSectorWeights<false>(settings.focusTrapezoid, settings.angleTrapezoid,
                                                             focusPlane, nullptr, weights, area);
        abortTester.CheckAbort();
        if (slot.valid.IsEmpty())
            return false;

        slot.progressAfter = settings.progressAfter;
        slot.single =
            KernelReach(kernel, settings.focus, settings.zoomShare, settings.rotation) == QPoint(0, 0);
        if (slot.single)
        {
            // Rasterised like any kernel, into its one sample: the identity, or the shape's value there.
            SingleChannelImage<float> one(ImageFormat::Plane(), &slot.sample, int(sizeof(float)),
                                          VlRect(0, 0, 1, 1));
            RasterizeKernel(kernel, settings.focus, settings.zoomShare, settings.rotation, one);
            return true;
        }

        // The aligned block grows further to sides FFTW factors well; every sample of the valid rectangle
        // stays farther than the margin from the block edges.
        const QPoint margin = BlockMargin(settings);
        SharedWorkerMemory::Lease lease;
        WorkerMemory& memory = *lease;
        slot.progressAfter = settings.progressAfter;
        slot.plan.Create(halvo::fft::FriendlyTransformRect(InflateRectAligned16(slot.valid, margin)),
                         slot.valid, margin);
        SingleChannelImage<float> block = PlaneIn(memory.block, slot.plan.GetRect());
        abortTester.CheckAbort();
        RasterizeKernel(kernel, settings.focus, settings.zoomShare, settings.rotation, block);
        abortTester.CheckAbort();
        slot.kernelSpectrum = slot.plan.ForwardSpectrum(block, slot.kernelSpectrumMemory, memory.transform);
        return true;
    }

    // The margin a pair's block keeps around its weights: its own kernel's reach, so that the sharper
    // levels transform far smaller blocks than the fully blurred kernel would need. Levels that reach only
    // a few pixels keep the fully blurred kernel's margin: their results sit on the samples'
    // rounding steps, where another block's rounding would move the written value.
    QPoint BlockMargin(const PairSettings& settings) const
    {
        const QPoint own = KernelReach(kernel, settings.focus, settings.zoomShare, settings.rotation);
        if (std::max(own.x(), own.y()) >= kSmallestOwnReach)
            return own;
        VlRect extent(0, 0, extentX, extentY);
        extent.RotatedBounds(settings.rotation, QPoint(0, 0));
        return QPoint(extent.Width(), extent.Height());
    }

    // Source plane j through the pair's kernel, added into destination plane j by the pair's weights.
    void ConvolvePlane(const PreparedPair& pair, std::size_t j) const
    {
        abortTester.CheckAbort();
        if (pair.single)
        {
            AccumulateScaled(*destinations[j], *pair.weights, *sources[j], pair.sample, pair.valid);
            return;
        }
        SharedWorkerMemory::Lease lease;
        WorkerMemory& memory = *lease;
        const VlRect blockRect = pair.plan.GetRect();
        SingleChannelImage<float> block = PlaneIn(memory.block, blockRect);
        LoadBlock(block, *sources[j]);
        fftwf_complex* spectrum = pair.plan.ForwardSpectrum(block, memory.spectrum, memory.transform);
        halvo::fft::MultiplyHalfSpectra(spectrum, pair.kernelSpectrum, spectrum, blockRect.Width(),
                                        blockRect.Height(), pair.plan.BackwardScale());
        pair.plan.BackwardSpectrum(spectrum, block, memory.transform);
        AccumulateWeighted(*destinations[j], *pair.weights, block, pair.valid);
    }

    const std::vector<std::shared_ptr<SingleChannelImage<float>>>& sources;
    const std::vector<std::shared_ptr<SingleChannelImage<float>>>& destinations;
    const BlurKernel& kernel;
    const SingleChannelImage<float>& focusPlane;
    const SingleChannelImage<float>* angles;
    const AbortTester& abortTester;
    const std::size_t planeCount;
    const VlRect outputRect;
    std::vector<VlRect> levelBounds;
    int extentX = 0;
    int extentY = 0;
};
} // namespace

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
    LayeredConvolution(sourcePlanes, destinationPlanes, kernel, focusPlane, angles.get(), abortTester)
        .Run(ListPairs(kernel, twist), progress);
}
