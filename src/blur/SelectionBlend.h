#pragma once

#include "image/SingleChannelImage.h"

#include <QPointF>

#include <memory>
#include <vector>

class AbortTester;
class BlurKernel;
class ProgressUpdateSink;

// The blur path taken when the host document has a selection: a normalised convolution that keeps the
// in-focus area's colours out of the blur, a mix of sharp and blurred pixels by the same weight, and an
// optional Gaussian smoothing in display space along the selection's edge. All planes are float planes in
// linear light; every routine runs inside one render task on planes that task owns.

// The normalised lens blur blur(I·w)/blur(w), with w = BuildWeightMask(focus, 0, 0.9, 0.1) reflected into
// the margin beyond the focus plane: pixels at focus 0.9 and above feed less and less of their colour into
// the blur, in-focus pixels none. Writes the destination planes, leaves w in workPlane (over the first
// source plane's rectangle) and multiplies the first n source planes by w (n destination planes); the
// level-blend path (kernel aspect 0.01 or less) leaves spectra in the source planes. Destination pixels
// whose blurred weight is 1e-7 or less become 0. Raises RenderAbortException and std::bad_alloc.
void NormalizedLensBlur(const std::vector<std::shared_ptr<SingleChannelImage<float>>>& sourcePlanes,
                        const std::vector<std::shared_ptr<SingleChannelImage<float>>>& destinationPlanes,
                        const BlurKernel& kernel, const SingleChannelImage<float>& focusPlane,
                        SingleChannelImage<float>& workPlane, const QPointF& centre, float twist,
                        ProgressUpdateSink& progress, const AbortTester& abortTester);

// Smooth blending along the selection edge: over R, the overlap of the first source plane, the first
// destination plane and the mask, each destination plane k becomes, in display space (plane^(1/gamma),
// negative values taken as 0), the source mixed with its Gaussian blur of sigma smoothing by the edge
// weight E. E is 1 where the mask blurred with sigma smoothing/2 is 0.5 and falls smoothly to 0 where it
// reaches 0 or 1. Source and destination may be the same planes. Pixels outside R are not touched. Checks
// abort per row; raises RenderAbortException and std::bad_alloc.
void SmoothBlendWithMask(const std::vector<std::shared_ptr<SingleChannelImage<float>>>& sourcePlanes,
                         const std::vector<std::shared_ptr<SingleChannelImage<float>>>& destinationPlanes,
                         const SingleChannelImage<float>& maskPlane, float smoothing, float gamma,
                         ProgressUpdateSink& progress, const AbortTester& abortTester);

// out = rise − fall over out's rectangle (0 outside the focus plane): rise goes smoothly from 0 at focus
// a − s to 1 at a, fall from 0 at b to 1 at b + s (s at least 1e-7). With (0, 0.9, 0.1) the mask is 1 for
// focus 0..0.9, falls to 0 at 1.0 and rises from 0 at −0.1.
void BuildWeightMask(const SingleChannelImage<float>& focusPlane, float a, float b, float s,
                     SingleChannelImage<float>& out);

// Fills the plane outside rect (within the plane) by reflection of the part inside it, edge row and column
// repeated: columns first, then whole rows. Samples farther out than the inner part's width or height keep
// their value.
void MirrorPlaneOutsideRect(SingleChannelImage<float>& plane, const VlRect& rect);

// out = a·b and out = numerator/denominator (0 where the denominator is 1e-7 or less), over out's
// rectangle; the inputs are read at the same plane coordinates and must cover it. out may be an input.
void MultiplyPlanes(const SingleChannelImage<float>& a, const SingleChannelImage<float>& b,
                    SingleChannelImage<float>& out);
void DividePlanes(const SingleChannelImage<float>& numerator, const SingleChannelImage<float>& denominator,
                  SingleChannelImage<float>& out);

// blurred_k = sharp_k + (blurred_k − sharp_k)·w over the first blurred plane's rectangle, for every blurred
// plane; the sharp planes and the weight are read at the same coordinates.
void CompositeSharpAndBlurred(const std::vector<std::shared_ptr<SingleChannelImage<float>>>& sharpPlanes,
                              const std::vector<std::shared_ptr<SingleChannelImage<float>>>& blurredPlanes,
                              const SingleChannelImage<float>& weightPlane);
