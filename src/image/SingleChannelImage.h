#pragma once

#include "image/Image.h"

#include <memory>

// A one-channel image: working planes, focus planes, weight planes and selection masks (format
// ImageFormat::Plane()). Its iterators expose a pointer to the current sample instead of a pixel.
template <typename T>
class SingleChannelImage : public Image<T>
{
public:
    // An owning image; throws std::bad_alloc when the pixels cannot be had.
    SingleChannelImage(const ImageFormat& format, const VlRect& rect) : Image<T>(format, rect) {}
    // A view of parent over rect, not clipped to the parent.
    SingleChannelImage(SingleChannelImage<T>& parent, const VlRect& rect) : Image<T>(parent, rect) {}
    // A view of memory the caller owns.
    SingleChannelImage(const ImageFormat& format, void* data, int rowBytes, const VlRect& rect)
        : Image<T>(format, data, rowBytes, rect)
    {
    }

    T* SampleAddress(int x, int y) const { return this->PixelAddress(x, y); }

    // Zero in every image the system makes.
    T extraValue = 0;

    class LeftToRightTopToBottomIterator final : public Image<T>::IteratorInterface, public halvo::ImageWalk
    {
    public:
        explicit LeftToRightTopToBottomIterator(SingleChannelImage<T>& image) : image(&image) {}
        void Start(ProgressUpdateSink* sink = nullptr, double from = 0.0, double to = 1.0) override
        {
            StartInRect(image->Rect(), sink, from, to);
        }
        void StartInRect(const VlRect& area, ProgressUpdateSink* sink = nullptr, double from = 0.0,
                         double to = 1.0) override
        {
            Begin(sample, image->Samples(), image->Rect(), image->pixelStep, image->rowStep, area, sink, from,
                  to, false);
        }
        void Next() override { NextRowMajor(sample); }
        bool IsValid() const override { return y < rect.bottom; }
        bool IsAtLineStart() const override { return x == rect.left; }

        SingleChannelImage<T>* image;
        T* sample = nullptr;
    };

    class LeftToRightTopToBottomConstIterator final : public Image<T>::ConstIteratorInterface,
                                                      public halvo::ImageWalk
    {
    public:
        explicit LeftToRightTopToBottomConstIterator(const SingleChannelImage<T>& image) : image(&image) {}
        void Start(ProgressUpdateSink* sink = nullptr, double from = 0.0, double to = 1.0) override
        {
            StartInRect(image->Rect(), sink, from, to);
        }
        void StartInRect(const VlRect& area, ProgressUpdateSink* sink = nullptr, double from = 0.0,
                         double to = 1.0) override
        {
            valid = Begin(sample, static_cast<const T*>(image->Samples()), image->Rect(), image->pixelStep,
                          image->rowStep, area, sink, from, to, false);
        }
        void Next() override
        {
            if (NextRowMajor(sample) && y >= rect.bottom)
            {
                valid = false;
            }
        }
        bool IsValid() const override { return valid; }
        bool IsAtLineStart() const override { return x == rect.left; }

        const SingleChannelImage<T>* image;
        const T* sample = nullptr;
        bool valid = false;
    };
};

// An owning float working plane, held by a shared pointer with DeleteImage as deleter.
inline std::shared_ptr<SingleChannelImage<float>> AllocatePlane(const ImageFormat& format, const VlRect& rect)
{
    return std::shared_ptr<SingleChannelImage<float>>(new SingleChannelImage<float>(format, rect),
                                                      &DeleteImage<SingleChannelImage<float>>);
}
