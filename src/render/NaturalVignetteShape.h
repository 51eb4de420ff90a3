#pragma once

#include "image/VlRect.h"

#include <algorithm>
#include <cmath>

// The natural vignette's superellipse around the image centre, prepared once per call in single
// precision, with the row the shading loop is on.
struct NaturalVignetteShape
{
    // W div 2 and H div 2 of the reference rectangle: the centre, not offset by its left and top.
    float halfWidth = 0.0f;
    float halfHeight = 0.0f;
    float inverseRadiusX = 0.0f;
    float inverseRadiusY = 0.0f;
    float featherHalfWidth = 0.0f;
    // 2 for an ellipse, up to 8 for a squarer shape.
    float exponent = 2.0f;
    float inverseExponent = 0.5f;
    // Set by the loop at each row: the first column of the planes, and the row.
    int rowStartX = 0;
    int rowY = 0;

    // size, feather 0..1 and roundness -1..1 as the vignette parameters give them. Positive roundness pulls
    // both radii towards the mean of width and height (1: a circle); negative roundness raises the
    // exponent so that the shape follows the image rectangle.
    static NaturalVignetteShape Make(float size, float feather, float roundness, const VlRect& reference);

    // The weight of pixel (x, y) in image coordinates: 1 untouched inside the shape, 0 full effect outside,
    // a smoothstep across the feather.
    float WeightAt(int x, int y) const
    {
        const float dx = (float(x) - halfWidth) * inverseRadiusX;
        const float dy = (float(y) - halfHeight) * inverseRadiusY;
        const float n =
            std::pow(std::pow(std::fabs(dx), exponent) + std::pow(std::fabs(dy), exponent), inverseExponent);
        const float f = featherHalfWidth;
        float s;
        if (n < 1.0f - f)
        {
            s = 0.0f;
        }
        else if (!(n <= 1.0f + f))
        {
            // Beyond the edge; also a NaN norm, so that a degenerate shape shades rather than poisons.
            s = 1.0f;
        }
        else
        {
            const float u = ((n - 1.0f) + f) / (f + f);
            s = u * u * ((3.0f - u) - u);
        }
        return std::clamp(1.0f - s, 0.0f, 1.0f);
    }
};
