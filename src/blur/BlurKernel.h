#pragma once

#include "blur/KernelShapeDescriptor.h"
#include "image/SingleChannelImage.h"
#include "render/KernelMargin.h"

#include <QPoint>

#include <memory>
#include <vector>

// One blur radius of the layered blur: the pixels of one crowded focus bucket (or of a sparse bucket and
// its neighbours).
struct FocusLevel
{
    float radius; // blur radius in pixels, the count-weighted mean of the merged buckets' radii
    float focus;  // mean focus value of the level's pixels: 0 fully blurred, 1 in focus
};

// The kernel record of one blur task: the aperture shape with its full radius, edge profile and Zoom
// aspect, and the focus levels found in the task's focus plane. One thread at a time: rasterising
// prepares (mutates) the shape descriptor.
class BlurKernel
{
public:
    BlurKernel();

    void ClearLevels();

    // Empties the levels and stores the shape (releasing the previous one) with its profile and radius.
    void SetShape(std::shared_ptr<KernelShapeDescriptor> shape, float edgeSoftness, float coreExtent,
                  float coreWeight, float radius, float aspect);

    // Replaces the levels with those of the focus plane; density is about buckets per pixel of radius.
    void SetLevelsFromPlane(const SingleChannelImage<float>& focusPlane, float density);

    // Zoom sectors of the layered blur: 0 without zoom, else at least 5.
    int GetZoomStepCount() const;

    // The unnormalised shape centred in image, values 0 (outside) to 1 (inside), with a soft edge of at
    // least 2.5 % of the radius so that small thumbnails look smooth.
    void DrawThumbnail(float focus, float strength, float angle, SingleChannelImage<float>& image) const;

    std::vector<FocusLevel> levels; // ascending by focus once built
    std::shared_ptr<KernelShapeDescriptor> shape;
    float radius = 0.0f;       // blur radius in pixels at focus 0
    float edgeSoftness = 0.0f; // half-width of the soft edge as a fraction of the radius
    float coreExtent = 0.0f;   // size of the dimmed core
    float coreWeight = 0.0f;   // how much the core is dimmed
    float aspect = 1.0f;       // the Zoom stretch
};

// The focus plane's histogram condensed into at most 256 levels, ascending by focus, always ending with
// a sharp level. Focus values outside 0..1 count as the nearest end.
std::vector<FocusLevel> BuildFocusLevels(const SingleChannelImage<float>& plane, float radius, float density);

// How far the kernel of one focus level and zoom sector reaches from its centre, left and right (x) and
// up and down (y): the rotated bounding box of the stretched shape with its soft edge, the samples that
// RasterizeKernel evaluates. A block that keeps this much around the samples it is used for holds their
// whole convolution.
QPoint KernelReach(const BlurKernel& kernel, float focus, float strength, float angle);

// The normalised kernel of one focus level and zoom sector in wrap-around layout: centre at the image's
// top-left sample, offsets to the left and upwards wrapping to the far ends, values summing to 1. Only
// the rotated bounding box of the stretched shape is evaluated; everything else is 0. A kernel that
// vanishes (radius 0) becomes the identity. The caller sizes the image to hold both halves of every row
// and column; a smaller image gets the kernel cut to fit.
void RasterizeKernel(const BlurKernel& kernel, float focus, float strength, float angle,
                     SingleChannelImage<float>& image);
