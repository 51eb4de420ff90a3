#pragma once

// How an image is resampled to another size (see ImageResize). Stored as a plain int wherever a method is
// passed, since any other value is legal and resamples nothing.
struct ScaleMethod
{
    enum : int
    {
        Nearest = 0,          // the source pixel under the centre of the destination pixel
        Triangle = 1,         // tent kernel, widened when shrinking
        Bicubic = 2,          // cubic convolution (a = -0.5), never widened
        Lanczos = 3,          // central Lanczos lobe, widened when shrinking
        LanczosUnwidened = 4, // central Lanczos lobe at its natural width
        NearestRounded = 5,   // the source pixel at the rounded scaled position
    };
};
