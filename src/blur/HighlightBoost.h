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

// The luminance threshold for a "Highlight Selection Threshold" of percent (0..100): 1 − (percent/100)²,
// so 20 gives 0.96 and larger values reach further down into the midtones.
float HighlightBoostThreshold(int percent);
// The gain for a "Highlight Boost Amount" of percent (0..100): 20·(percent/100)² + 1, so 100 gives 21.
float HighlightBoostGain(int percent);
// The boost runs only when both percentages are at least 1.
bool HighlightBoostIsOn(int thresholdPercent, int amountPercent);
