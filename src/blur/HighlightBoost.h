#pragma once

#include "image/SingleChannelImage.h"

#include <memory>
#include <vector>

// Multiplies the linear samples of the destination planes by 1 + a·(gain − 1), where a is the pixel's
// highlight share: its luminance weight (0 below threshold − band/2, rising smoothly to 1 at
// threshold + band/2) times |1 − focus|, so in-focus pixels are never boosted. Luminance is the Rec. 601
// mix of the first three source planes, or the first plane alone when there are fewer than three. Works
// over the intersection of the first source plane, the first destination plane and the focus plane;
// source and destination may be the same planes (the blur task boosts in place, alpha left out).
void ApplyHighlightBoost(const std::vector<std::shared_ptr<SingleChannelImage<float>>>& sourcePlanes,
                         const std::vector<std::shared_ptr<SingleChannelImage<float>>>& destinationPlanes,
                         const SingleChannelImage<float>& focusPlane, float threshold, float band,
                         float gain);
