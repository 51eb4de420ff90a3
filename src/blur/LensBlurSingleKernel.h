#pragma once

#include "image/SingleChannelImage.h"

#include <memory>
#include <vector>

class AbortTester;
class BlurKernel;
class ProgressUpdateSink;

// The lens blur without zoom sectors or rotation: every plane is convolved once per focus level with that
// level's kernel, and the results are merged level by level, linear in the pixel's focus value between
// the two levels that bracket it. Below the first level a pixel keeps the first level's blur; at or above
// the last it takes the last one's. Levels at focus 0.999 or more are not blurred.
//
// The first source plane's rectangle is the transform block and every source plane has it; the
// destination planes lie inside it. The transforms run in place on the source planes, which therefore
// hold spectra afterwards. Raises RenderAbortException through the abort tester (the destinations hold
// the levels merged so far) and std::bad_alloc for working planes.
void LensBlurSingleKernel(const std::vector<std::shared_ptr<SingleChannelImage<float>>>& sourcePlanes,
                          const std::vector<std::shared_ptr<SingleChannelImage<float>>>& destinationPlanes,
                          const BlurKernel& kernel, const SingleChannelImage<float>& focusPlane,
                          ProgressUpdateSink& progress, const AbortTester& abortTester);

// Over the overlap of out and rampPlane: with t = (ramp - lo) / (hi - lo), out moves towards s by t when
// 0 <= t < 1 and becomes s when t >= 1; below 0 it is unchanged. s is read at the same plane coordinates;
// samples it does not cover are left alone.
void BlendPlaneByRamp(float lo, const SingleChannelImage<float>& s, float hi,
                      const SingleChannelImage<float>& rampPlane, SingleChannelImage<float>& out);
