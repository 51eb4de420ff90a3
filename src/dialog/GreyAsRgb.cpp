/*
 * Widens a one-colour image to three equal colours by walking both images together, each with its
 * own pixel step.
 */
#include "dialog/GreyAsRgb.h"

#include "dialog/EnsureImage.h"

std::shared_ptr<Image<unsigned char>> GreyAsRgb(const Image<unsigned char>& grey)
{
    const ImageFormat format{0, 3, grey.format.hasAlpha, 1, 1, grey.format.hasAlpha ? 4 : 3};
    std::shared_ptr<Image<unsigned char>> rgb = NewPreviewImage(format, grey.Rect());
    const VlRect area = grey.Rect();
    const int greyIndex = grey.format.FirstColorIndex();
    const int alphaIndex = grey.format.AlphaIndex();
    for (int y = area.top; y < area.bottom; ++y)
    {
        const unsigned char* s = grey.PixelAddress(area.left, y);
        unsigned char* d = rgb->PixelAddress(area.left, y);
        for (int x = area.left; x < area.right; ++x, s += grey.pixelStep, d += rgb->pixelStep)
        {
            d[0] = d[1] = d[2] = s[greyIndex];
            if (format.hasAlpha)
            {
                // The same flag chose 4 rather than 3 in format, so d[3] is written only when the
                // new image has alpha.
                d[3] = s[alphaIndex];
            }
        }
    }
    return rgb;
}
