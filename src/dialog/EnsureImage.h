#pragma once

#include "image/Image.h"
#include "image/ImageFormat.h"
#include "image/VlRect.h"

#include <memory>

// Makes image an 8-bit image over rect, reusing what it holds when it can. An empty rect releases the image.
// An image of the same width and height keeps its pixels and format and only has its rectangle moved onto
// rect; otherwise a new owning image in format (one byte per channel, rows padded to 4 bytes) replaces it.
// Throws std::bad_alloc when the pixels cannot be had.
void EnsureImage(std::shared_ptr<Image<unsigned char>>& image, const ImageFormat& format, const VlRect& rect);

// A new owning 8-bit image held the way every preview image is held.
std::shared_ptr<Image<unsigned char>> NewPreviewImage(const ImageFormat& format, const VlRect& rect);
