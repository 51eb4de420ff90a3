#pragma once

#include "image/SingleChannelImage.h"
#include "image/VlRect.h"

#include <QPointF>

#include <array>
#include <memory>
#include <vector>

class AbortTester;
class BlurKernel;
class ProgressUpdateSink;

// The lens blur whose kernel varies over the image: its size follows each pixel's focus value (0 full
// blur, 1 in focus) through the kernel's focus levels, and, with zoom, its orientation follows the pixel's
// angle around the zoom centre through zoom sectors, turned further by twist (radians). Every pair of
// focus level and zoom sector convolves all source planes with its own kernel over the smallest block
// that covers the pair's weights and the kernel's reach, and adds weight × result into the destinations;
// the weights of all pairs sum to 1 at every pixel.
//
// sourcePlanes cover the destinations plus the kernel margin and are only read. destinationPlanes, one
// per source plane, are cleared and then accumulated over their own rectangles; the first one's
// rectangle is the output area. Runs inside one render task; raises RenderAbortException through the
// abort tester (the destinations then hold partial sums) and std::bad_alloc for working planes.
void LensBlurPlanes(const std::vector<std::shared_ptr<SingleChannelImage<float>>>& sourcePlanes,
                    const std::vector<std::shared_ptr<SingleChannelImage<float>>>& destinationPlanes,
                    const BlurKernel& kernel, const SingleChannelImage<float>& focusPlane,
                    const QPointF& centre, float twist, ProgressUpdateSink& progress,
                    const AbortTester& abortTester);

// The side of the square cells in which LensBlurPlanes convolves its output, counted from the output's
// top-left corner. Splitting a blur into tiles along this grid leaves every cell's block, and so the result,
// as it is for the whole.
int LayeredBlurCellSide(const BlurKernel& kernel);

// Four corners of a piecewise linear weight: 0 below the first, rising to 1 at the second, 1 up to the
// third, falling to 0 at the fourth.
using Trapezoid = std::array<float, 4>;

// Writes the weight of one focus level and zoom sector into weightPlane over the overlap of the three
// planes: the focus trapezoid of the pixel's focus value times the angle trapezoid of its angle (in
// [0, pi], wrapped by pi). Returns the bounding rectangle of the weights of at least 0.001, empty (all
// zero) when there are none.
VlRect ComputeLevelSectorWeights(const Trapezoid& focusTrapezoid, const Trapezoid& angleTrapezoid,
                                 const SingleChannelImage<float>& focusPlane,
                                 const SingleChannelImage<float>& anglePlane,
                                 SingleChannelImage<float>& weightPlane);
