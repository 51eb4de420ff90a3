/*
 * Holds an aperture shape with its blur radius and turns it into focus levels, thumbnails and
 * convolution kernels. SetShape must come before SetLevelsFromPlane, since the levels are computed
 * from the stored radius. A level's focus then goes to KernelReach for the size and to
 * RasterizeKernel for the samples, both of which recompute the radius as (1 - focus) times the
 * full radius. Drawing and rasterising each prepare the shared shape descriptor first and then
 * sample it through a visitor.
 */
#include "blur/BlurKernel.h"

#include "blur/KernelSampler.h"
#include "image/ImageOperations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

BlurKernel::BlurKernel()
{
    ClearLevels();
}

void BlurKernel::ClearLevels()
{
    levels.clear();
}

// Old levels are dropped because their radii were derived from the previous radius; the caller has
// to build them again.
void BlurKernel::SetShape(std::shared_ptr<KernelShapeDescriptor> newShape, float newEdgeSoftness,
                          float newCoreExtent, float newCoreWeight, float newRadius, float newAspect)
{
    ClearLevels();
    shape = std::move(newShape);
    edgeSoftness = newEdgeSoftness;
    coreExtent = newCoreExtent;
    coreWeight = newCoreWeight;
    radius = newRadius;
    aspect = newAspect;
}

void BlurKernel::SetLevelsFromPlane(const SingleChannelImage<float>& focusPlane, float density)
{
    ClearLevels();
    levels = BuildFocusLevels(focusPlane, radius, density);
}

int BlurKernel::GetZoomStepCount() const
{
    const float a = aspect - 1.0f;
    // Written as a negated test so that a NaN aspect also counts as no zoom. Otherwise an aspect
    // of 1.5 asks for 3 steps and is raised to 5, while an aspect of 3 gives 10.
    if (!(a > 1e-7f))
    {
        return 0;
    }
    return std::max(5, static_cast<int>(std::ceil(5.0f * a)));
}

void BlurKernel::DrawThumbnail(float focus, float strength, float angle,
                               SingleChannelImage<float>& image) const
{
    const VlRect rect = image.Rect();
    if (rect.IsEmpty())
    {
        return;
    }
    FillPlane(image, 0.0f, rect);
    if (!shape)
    {
        return;
    }
    const float r = (1.0f - focus) * radius;
    // The descriptor keeps these settings as state shared by all holders of the pointer, so it has
    // to be prepared right before sampling, even in this const method.
    shape->Prepare(r, strength, angle, aspect, std::max(edgeSoftness, 0.025f), coreExtent, coreWeight);

    const int width = rect.Width();
    const int height = rect.Height();
    halvo::VisitShapeSampler(*shape,
                             [&](const auto& sampler)
                             {
                                 for (int row = 0; row < height; ++row)
                                 {
                                     float* out = image.SampleAddress(rect.left, rect.top + row);
                                     // Image rows run downwards while the shape's y runs upwards,
                                     // hence the subtraction: row 0 of a 64-row image samples y =
                                     // 32.0001. The small shift keeps samples off the axes.
                                     const float y =
                                         static_cast<float>(height / 2) + 0.0001f - static_cast<float>(row);
                                     for (int col = 0; col < width; ++col)
                                     {
                                         const float x = static_cast<float>(col - width / 2) - 0.0001f;
                                         out[col] = sampler(x, y);
                                     }
                                 }
                             });
}

std::vector<FocusLevel> BuildFocusLevels(const SingleChannelImage<float>& plane, float radius, float density)
{
    // About one bucket per pixel of blur radius, at most 256.
    const float wanted = std::floor(density * radius + 0.5f);
    // Density 1 and radius 10 give 11 buckets. The cast is reached only for values below 255, so a
    // huge radius cannot overflow it, and NaN or a negative value falls through to a single
    // bucket.
    const int n = wanted >= 0.0f ? (wanted < 255.0f ? static_cast<int>(wanted) + 1 : 256) : 1;

    // Bucket j stands for focus j / (n - 1) and radius (1 - j / (n - 1)) * radius.
    std::vector<float> bucketRadius(n, 0.0f);
    // Accumulates from the sharp end, where the radius is 0. A single bucket skips the loop, which
    // avoids dividing by n - 1 = 0 and leaves its radius at 0.
    for (int j = n - 2; j >= 0; --j)
    {
        bucketRadius[j] = bucketRadius[j + 1] + radius / static_cast<float>(n - 1);
    }

    std::vector<int64_t> count(n, 0);
    std::vector<float> sum(n, 0.0f);
    const VlRect rect = plane.Rect();
    const float top = static_cast<float>(n - 1);
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        const float* sample = plane.SampleAddress(rect.left, y);
        for (int x = 0; x < rect.Width(); ++x)
        {
            // The focus plane holds 0..1; anything else (or NaN) joins the nearest end bucket.
            float v = sample[x];
            v = v > 1.0f ? 1.0f : (v >= 0.0f ? v : 0.0f);
            // Rounds to the nearest bucket: with 11 buckets, 0.26 becomes 2.6 and lands in bucket
            // 3.
            const int i = std::min(static_cast<int>(std::floor(top * v + 0.5f)), n - 1);
            count[i] += 1;
            sum[i] += v;
        }
    }
    std::vector<float> mean(n, 0.0f);
    for (int i = 0; i < n; ++i)
    {
        // An empty bucket's mean of 0 does no harm, as the merging below weighs it by a count of
        // 0.
        mean[i] = count[i] > 0 ? sum[i] * (1.0f / static_cast<float>(count[i])) : 0.0f;
    }

    // The pixel count of an evenly filled bucket: sparser buckets swallow their neighbours.
    const int64_t threshold = (int64_t(rect.Width()) * int64_t(rect.Height())) / n;
    std::vector<FocusLevel> levels;
    // Takes the fullest remaining bucket each round and zeroes it, so the loop ends once all
    // pixels are assigned; an empty plane yields no levels. Take counts 10, 15, 5, 50, 20 with
    // threshold 20: the 50 and the 20 stand alone, then the 15 absorbs both neighbours into a
    // level of 30 pixels. With bucket radii 4, 3, 2, 1, 0 that level's radius is 95 / 30, about
    // 3.17.
    for (;;)
    {
        const int i = static_cast<int>(std::max_element(count.begin(), count.end()) - count.begin());
        int64_t c = count[i];
        if (c == 0)
        {
            break;
        }
        float radiusSum = bucketRadius[i] * static_cast<float>(c);
        float focusSum = static_cast<float>(c) * mean[i];
        if (c < threshold)
        {
            for (const int neighbour : {i + 1, i - 1})
            {
                // End buckets have one neighbour only. One that was already taken has count 0 and
                // adds nothing.
                if (neighbour < 0 || neighbour >= n)
                {
                    continue;
                }
                const int64_t absorbed = count[neighbour];
                radiusSum += bucketRadius[neighbour] * static_cast<float>(absorbed);
                focusSum += mean[neighbour] * static_cast<float>(absorbed);
                c += absorbed;
                count[neighbour] = 0;
            }
        }
        count[i] = 0;
        levels.push_back({radiusSum / static_cast<float>(c), focusSum / static_cast<float>(c)});
    }

    // The sharp-level test below relies on this order, reading the last entry as the sharpest.
    std::stable_sort(levels.begin(), levels.end(),
                     [](const FocusLevel& a, const FocusLevel& b) { return a.focus < b.focus; });

    // There is always a sharp level, unless the sharpest is already below 0.2 pixels.
    if (!levels.empty() && 5.0f * levels.back().radius > 1.0f)
    {
        levels.push_back({0.0f, 1.0f});
    }
    return levels;
}

QPoint KernelReach(const BlurKernel& kernel, float focus, float strength, float angle)
{
    const float r = (1.0f - focus) * kernel.radius;
    const float w = r * (1.0f + kernel.edgeSoftness);
    const KernelStretch stretch = ComputeKernelStretch(strength, kernel.aspect);
    // Only the quarter from the centre to one corner is boxed. Turned about the origin, its
    // bounding width and height equal the half-extents of the whole centred shape, so they serve
    // directly as the reach.
    VlRect bounds(0, 0, static_cast<int>(std::floor(stretch.sx * w + 0.5f)),
                  static_cast<int>(std::floor(stretch.sy * w + 0.5f)));
    bounds.RotatedBounds(angle, QPoint(0, 0));
    return QPoint(bounds.Width(), bounds.Height());
}

void RasterizeKernel(const BlurKernel& kernel, float focus, float strength, float angle,
                     SingleChannelImage<float>& image)
{
    const VlRect rect = image.Rect();
    if (rect.IsEmpty())
    {
        return;
    }
    // Only samples within the reach are written later, so the rest must be cleared here.
    FillPlane(image, 0.0f, rect);
    const int width = rect.Width();
    const int height = rect.Height();
    auto rowAddress = [&](int row) { return image.SampleAddress(rect.left, rect.top + row); };
    if (!kernel.shape)
    {
        *rowAddress(0) = 1.0f;
        return;
    }

    const float r = (1.0f - focus) * kernel.radius;
    kernel.shape->Prepare(r, strength, angle, kernel.aspect, kernel.edgeSoftness, kernel.coreExtent,
                          kernel.coreWeight);

    // Half-extents of the stretched, turned shape; kept inside the image so that the two wrapped halves
    // of a row or column never overlap.
    const QPoint reach = KernelReach(kernel, focus, strength, angle);
    // A width of 8 allows at most 3: columns 0 to 3 hold the centre and right half, columns 5 to 7
    // the left half.
    const int xmax = std::clamp(reach.x(), 0, (width - 1) / 2);
    const int ymax = std::clamp(reach.y(), 0, (height - 1) / 2);

    // Offsets (c, s) wrap: column c < 0 is stored at width + c, row s < 0 at height + s. The 0.0001 shift
    // keeps samples off the shape's axes.
    float sum = 0.0f;
    halvo::VisitShapeSampler(*kernel.shape,
                             [&](const auto& sampler)
                             {
                                 auto sampleRow = [&](int row, int s)
                                 {
                                     float* out = rowAddress(row);
                                     // Rows count downwards and the shape's y upwards, so the
                                     // offset is negated.
                                     const float y = static_cast<float>(-s) + 0.0001f;
                                     for (int col = 0; col <= xmax; ++col)
                                     {
                                         out[col] = sampler(static_cast<float>(col) + 0.0001f, y);
                                         sum += out[col];
                                     }
                                     for (int col = width - xmax; col < width; ++col)
                                     {
                                         out[col] = sampler(static_cast<float>(col - width) + 0.0001f, y);
                                         sum += out[col];
                                     }
                                 };
                                 for (int s = 0; s <= ymax; ++s)
                                 {
                                     sampleRow(s, s);
                                     // With height 16 and ymax 3, the passes s = 0 to 2 also fill
                                     // rows 13 to 15 for offsets -3 to -1. At s = ymax the wrapped
                                     // row would be the image height, one past the end.
                                     if (s < ymax)
                                     {
                                         sampleRow(height - ymax + s, s - ymax);
                                     }
                                 }
                             });

    // Catches a shape too small to hit any sample, and a NaN sum as well. The plane is cleared
    // again because samples may already have been written, then a single 1 at the centre leaves
    // the image unchanged under convolution.
    if (!(sum > 1e-7f))
    {
        FillPlane(image, 0.0f, rect);
        *rowAddress(0) = 1.0f;
        return;
    }
    const float scale = 1.0f / sum;
    // Visits the same columns that were sampled; the others are 0 and need no scaling.
    auto scaleRow = [&](int row)
    {
        float* out = rowAddress(row);
        for (int col = 0; col <= xmax; ++col)
        {
            out[col] *= scale;
        }
        for (int col = width - xmax; col < width; ++col)
        {
            out[col] *= scale;
        }
    };
    for (int row = 0; row <= ymax; ++row)
    {
        scaleRow(row);
    }
    // The clamp on ymax keeps these rows apart from the first ones, so no row is scaled twice.
    // With ymax 0 the loop does not run.
    for (int row = height - ymax; row < height; ++row)
    {
        scaleRow(row);
    }
}
