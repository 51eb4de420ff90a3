#pragma once

#include "image/SingleChannelImage.h"
#include "image/VlResult.h"

class AbortTester;
class ProgressUpdateSink;

// Blurs the plane in place, over its whole rectangle, with a Gaussian of standard deviation sigma
// pixels. sigma below 0.01 leaves the plane unchanged; below 0.5 the 5×5 direct kernel of
// SmallGaussianBlur runs; from 0.5 up the recursive filter of Young and van Vliet runs along every row
// and then every column, in double precision, at a fixed cost per sample whatever sigma is; it leaves
// planes narrower or lower than 4 samples unchanged.
//
// edgeFlag chooses how lines continue beyond the plane: set, by their edge samples (by reflection in
// the direct method); clear, by zeros, so that a constant plane darkens towards its border.
// Progress goes to progressSink (may be null) over from .. to. result is 0 when the plane is done and
// 1 when the direct method stopped on an abort; the recursive method raises RenderAbortException
// instead. Raises std::bad_alloc when its buffers cannot be allocated. Runs on the calling thread and
// touches nothing but the plane.
void RecursiveGaussianBlur(VlResult& result, SingleChannelImage<float>& plane, double sigma,
                           const AbortTester& abortTester, bool edgeFlag, ProgressUpdateSink* progressSink,
                           double from, double to);

// The direct 5×5 method of RecursiveGaussianBlur, for 0.01 <= sigma < 0.5. It asks the abort tester
// once per column and stops with result 1, keeping the columns finished so far, without raising.
void SmallGaussianBlur(double sigma, VlResult& result, SingleChannelImage<float>& plane,
                       const AbortTester& abortTester, bool edgeFlag, ProgressUpdateSink* progressSink,
                       double from, double to);
