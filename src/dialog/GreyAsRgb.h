#pragma once

#include "image/Image.h"

#include <memory>

// A new preview image holding grey as RGB over grey's rectangle: the grey sample on all three colour samples
// and the alpha sample, if any, copied after them. Throws std::bad_alloc when the pixels cannot be had.
std::shared_ptr<Image<unsigned char>> GreyAsRgb(const Image<unsigned char>& grey);
