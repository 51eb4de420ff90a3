#pragma once

// Colour-model codes, numbered as the host numbers them. Images use every code but HSB, which exists only for
// colour values; Unspecified marks masks and working planes and matches any model when images are copied.
struct ColorModel
{
    enum : int
    {
        RGB = 0,
        HSB = 1,
        CMYK = 2,
        Lab = 3,
        Gray = 4,
        Duotone = 500,
        Unspecified = 666,
    };
};
