#pragma once

#include "image/SingleChannelImage.h"

#include <memory>
#include <vector>

class AbortTester;
class ProgressUpdateSink;

// Adds monochrome film grain to the first colourCount planes in place, over the first plane's rectangle
// within the focus plane. The grain is a five-octave gradient-noise field seeded by seed and evaluated at
// image coordinates, so tiles join without seams and a seed always gives the same grain. Its cells are
// (0.9·size + 0.1)·0.005·diagonal pixels (at least 1) and its amplitude 0.2·strength, scaled down on small
// images. It is added in display space (plane^(1/gamma)), and fades in with the pixel's blur:
// (1 − focus)·blurRadius from 0 to half a cell. Checks abort after building the field and once per row;
// reports progress per row. Planes after colourCount (alpha) are not touched.
void ApplyGrain(const std::vector<std::shared_ptr<SingleChannelImage<float>>>& planes, int colourCount,
                const SingleChannelImage<float>& focusPlane, float strength, float size, float blurRadius,
                float diagonal, float gamma, int seed, ProgressUpdateSink& sink,
                const AbortTester& abortTester);
