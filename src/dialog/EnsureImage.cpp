#include "dialog/EnsureImage.h"

std::shared_ptr<Image<unsigned char>> NewPreviewImage(const ImageFormat& format, const VlRect& rect)
{
    return std::shared_ptr<Image<unsigned char>>(new Image<unsigned char>(format, rect),
                                                 &DeleteImage<Image<unsigned char>>);
}

void EnsureImage(std::shared_ptr<Image<unsigned char>>& image, const ImageFormat& format, const VlRect& rect)
{
    if (rect.IsEmpty())
    {
        image.reset();
        return;
    }
    if (image && image->Rect().Width() == rect.Width() && image->Rect().Height() == rect.Height())
    {
        // Same size: the rows are reused where they are, only the coordinates they stand for move.
        image->buffer.rect = rect;
        return;
    }
    image = NewPreviewImage(format, rect);
}
