#pragma once

#include "image/Image.h"
#include "image/SingleChannelImage.h"

// Whole-area operations shared by several subsystems. None allocates; each stops at the images' buffers,
// so a rectangle reaching outside them is clipped rather than read or written out of bounds.

// Foreground (which has alpha) over background into destination for every pixel of rect, with the Porter-Duff
// over operator in 8-bit arithmetic when the background has alpha, else background + (foreground -
// background) * alpha / 255 (truncated toward zero) and the destination's alpha left alone.
void CompositeOver(const VlRect& rect, const Image<unsigned char>& foreground,
                   const Image<unsigned char>& background, Image<unsigned char>& destination);

// 8-bit form of every sample of rect: (s * 255 + 16384) >> 15, that is s * 255 / 32768 rounded half up;
// 32768 and anything above it (malformed 16-bit data) map to 255.
void Convert16To8(const Image<unsigned short>& source, Image<unsigned char>& destination, const VlRect& rect);
// The same over the overlap of the two images.
void Convert16To8(const Image<unsigned short>& source, Image<unsigned char>& destination);

// r = 1 - clamp(c * (1 - k) + k, 0, 1); g and b likewise with m and y.
void CmykToRgb(double c, double m, double y, double k, double& r, double& g, double& b);

// Copies source into destination where their buffers overlap.
void CopyPlaneOverlap(SingleChannelImage<float>& destination, const SingleChannelImage<float>& source);

// Sets every sample of rect to value.
void FillPlane(SingleChannelImage<float>& plane, const float& value, const VlRect& rect);
