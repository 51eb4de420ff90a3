#pragma once

#include "image/ImageFormat.h"
#include "image/ImageWalk.h"
#include "image/Pixel.h"
#include "image/VlImageBuffer.h"

#include <algorithm>
#include <cstring>

// A typed image: a pixel format, a buffer of T samples (unsigned char 0..255, unsigned short 0..32768 with
// 32768 as full intensity, float with 1 as full intensity) and steps in samples of T. An owning image frees
// its pixels; a view shares another image's pixels and must not outlive it. Held by shared pointers with
// DeleteImage as deleter. No locks: render tasks write disjoint rectangles through their own views.
template <typename T>
class Image
{
public:
    using Sample = T;

    // An owning image over rect; throws std::bad_alloc when the pixels cannot be had.
    Image(const ImageFormat& format, const VlRect& rect)
        : format(Normalised(format)), buffer(rect, int(sizeof(T)), this->format.totalChannels)
    {
        TakeSteps();
    }
    // A view of parent over rect, not clipped to the parent.
    Image(Image<T>& parent, const VlRect& rect)
        : format(Normalised(parent.format)), buffer(parent.buffer, rect)
    {
        TakeSteps();
    }
    // A view of memory the caller owns: rows of rowBytes, format.totalChannels samples per pixel.
    Image(const ImageFormat& format, void* data, int rowBytes, const VlRect& rect)
        : format(Normalised(format)), buffer(data, rowBytes, rect, int(sizeof(T)), this->format.totalChannels)
    {
        TakeSteps();
    }
    virtual ~Image() = default;

    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    const VlRect& Rect() const { return buffer.rect; }
    T* Samples() const { return reinterpret_cast<T*>(buffer.data); }
    T* PixelAddress(int x, int y) const
    {
        return Samples() + std::ptrdiff_t(y - buffer.rect.top) * rowStep +
               std::ptrdiff_t(x - buffer.rect.left) * pixelStep;
    }

    // Copies source's pixels where rect, this image and the source overlap. Compatible formats (equal colour
    // models or either unspecified, equal colour-channel counts, both with alpha of one mode or both without)
    // copy whole rows, or per pixel when only the alpha position differs. Otherwise the colour samples are
    // copied one to one from the start of each source pixel and this image's alpha is kept.
    void CopyFrom(const Image<T>& source, const VlRect& rect);

    // Resamplers, called on a view of one destination tile (see ImageResize): each fills every pixel of this
    // image's rectangle from source, scaled from the size of sourceRect to the size of destinationRect, and
    // writes nothing else. Defined for unsigned char and unsigned short (ImageResamplers.cpp); they throw
    // std::bad_alloc when their work memory cannot be had.
    void ResampleNearest(const Image<T>& source, const VlRect& sourceRect, const VlRect& destinationRect);
    void ResampleKernel4(const Image<T>& source, const VlRect& sourceRect, const VlRect& destinationRect,
                         const float* table);
    void ResampleKernel8(const Image<T>& source, const VlRect& sourceRect, const VlRect& destinationRect,
                         const float* table);
    void ResampleRounded(const Image<T>& source, const VlRect& sourceRect, const VlRect& destinationRect);

    ImageFormat format;
    VlImageBuffer buffer;
    int pixelStep = 0;
    int rowStep = 0;
    int diagonalStep = 0;

    // Iterator contracts. Start walks the whole buffer, StartInRect a rectangle inside it (not clipped);
    // after a finished row (column) an iterator tells its sink from + (to - from) * visited / total, so the
    // last report is exactly to. Callers read the position (x, y) and the pixel directly. Hot loops use the
    // final concrete classes, whose calls are resolved statically.
    class IteratorInterface
    {
    public:
        virtual ~IteratorInterface() = default;
        virtual void Start(ProgressUpdateSink* sink = nullptr, double from = 0.0, double to = 1.0) = 0;
        virtual void StartInRect(const VlRect& rect, ProgressUpdateSink* sink = nullptr, double from = 0.0,
                                 double to = 1.0) = 0;
        virtual void Next() = 0;
        virtual bool IsValid() const = 0;
        virtual bool IsAtLineStart() const = 0;
    };
    class ConstIteratorInterface
    {
    public:
        virtual ~ConstIteratorInterface() = default;
        virtual void Start(ProgressUpdateSink* sink = nullptr, double from = 0.0, double to = 1.0) = 0;
        virtual void StartInRect(const VlRect& rect, ProgressUpdateSink* sink = nullptr, double from = 0.0,
                                 double to = 1.0) = 0;
        virtual void Next() = 0;
        virtual bool IsValid() const = 0;
        virtual bool IsAtLineStart() const = 0;
    };

    // Rows top to bottom, each left to right; pixel views the current pixel.
    class LeftToRightTopToBottomIterator final : public IteratorInterface, public halvo::ImageWalk
    {
    public:
        explicit LeftToRightTopToBottomIterator(Image<T>& image) : image(&image), pixel(image.format) {}
        void Start(ProgressUpdateSink* sink = nullptr, double from = 0.0, double to = 1.0) override
        {
            StartInRect(image->Rect(), sink, from, to);
        }
        void StartInRect(const VlRect& area, ProgressUpdateSink* sink = nullptr, double from = 0.0,
                         double to = 1.0) override
        {
            Begin(pixel.data, image->Samples(), image->Rect(), image->pixelStep, image->rowStep, area, sink,
                  from, to, false);
        }
        void Next() override { NextRowMajor(pixel.data); }
        bool IsValid() const override { return y < rect.bottom; }
        bool IsAtLineStart() const override { return x == rect.left; }

        Image<T>* image;
        Pixel<T> pixel;
    };

    // As above, reading only.
    class LeftToRightTopToBottomConstIterator final : public ConstIteratorInterface, public halvo::ImageWalk
    {
    public:
        explicit LeftToRightTopToBottomConstIterator(const Image<T>& image)
            : image(&image), pixel(image.format)
        {
        }
        void Start(ProgressUpdateSink* sink = nullptr, double from = 0.0, double to = 1.0) override
        {
            StartInRect(image->Rect(), sink, from, to);
        }
        void StartInRect(const VlRect& area, ProgressUpdateSink* sink = nullptr, double from = 0.0,
                         double to = 1.0) override
        {
            valid = Begin(pixel.data, image->Samples(), image->Rect(), image->pixelStep, image->rowStep, area,
                          sink, from, to, false);
        }
        void Next() override
        {
            if (NextRowMajor(pixel.data) && y >= rect.bottom)
            {
                valid = false;
            }
        }
        bool IsValid() const override { return valid; }
        bool IsAtLineStart() const override { return x == rect.left; }

        const Image<T>* image;
        // Views the image's samples; not to be written through.
        Pixel<T> pixel;
        bool valid = false;
    };

    // Columns left to right, each top to bottom; progress is reported per finished column.
    class TopToBottomLeftToRightIterator final : public IteratorInterface, public halvo::ImageWalk
    {
    public:
        explicit TopToBottomLeftToRightIterator(Image<T>& image) : image(&image), pixel(image.format) {}
        void Start(ProgressUpdateSink* sink = nullptr, double from = 0.0, double to = 1.0) override
        {
            StartInRect(image->Rect(), sink, from, to);
        }
        void StartInRect(const VlRect& area, ProgressUpdateSink* sink = nullptr, double from = 0.0,
                         double to = 1.0) override
        {
            Begin(pixel.data, image->Samples(), image->Rect(), image->pixelStep, image->rowStep, area, sink,
                  from, to, true);
        }
        void Next() override { NextColumnMajor(pixel.data); }
        bool IsValid() const override { return x < rect.right; }
        bool IsAtLineStart() const override { return y == rect.top; }

        Image<T>* image;
        Pixel<T> pixel;
    };

private:
    static ImageFormat Normalised(ImageFormat format)
    {
        format.totalChannels = format.colorChannels + (format.hasAlpha ? 1 : 0);
        return format;
    }
    void TakeSteps()
    {
        pixelStep = buffer.pixelStep;
        rowStep = buffer.rowStep;
        diagonalStep = buffer.diagonalStep;
    }
};

// The deleter every shared pointer to an image is made with.
template <typename ImageType>
void DeleteImage(ImageType* image)
{
    delete image;
}

template <typename T>
void Image<T>::CopyFrom(const Image<T>& source, const VlRect& rect)
{
    const VlRect area = rect.Intersection(Rect()).Intersection(source.Rect());
    if (area.IsEmpty())
    {
        return;
    }
    const ImageFormat& to = format;
    const ImageFormat& from = source.format;
    const bool compatible = (to.colorModel == from.colorModel || to.colorModel == ColorModel::Unspecified ||
                             from.colorModel == ColorModel::Unspecified) &&
                            to.colorChannels == from.colorChannels && to.hasAlpha == from.hasAlpha &&
                            (!to.hasAlpha || to.alphaMode == from.alphaMode);
    const int width = area.right - area.left;

    if (compatible && !(to.hasAlpha && to.alphaLast != from.alphaLast))
    {
        // Same samples in the same order: whole rows.
        buffer.CopyRect(area, source.buffer);
        return;
    }

    // Per pixel. Without compatibility only the colour samples both pixels hold are copied, so that a
    // mismatch can never read past a source pixel; this image's alpha is left as it was.
    const int colours = compatible ? to.colorChannels : std::min(to.colorChannels, from.colorChannels);
    const int toColour = to.FirstColorIndex();
    const int fromColour = compatible ? from.FirstColorIndex() : 0;
    const bool moveAlpha = compatible;
    for (int y = area.top; y < area.bottom; ++y)
    {
        T* d = PixelAddress(area.left, y);
        const T* s = source.PixelAddress(area.left, y);
        for (int x = 0; x < width; ++x, d += pixelStep, s += source.pixelStep)
        {
            for (int c = 0; c < colours; ++c)
            {
                d[toColour + c] = s[fromColour + c];
            }
            if (moveAlpha)
            {
                d[to.AlphaIndex()] = s[from.AlphaIndex()];
            }
        }
    }
}
