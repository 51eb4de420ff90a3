#pragma once

// Helpers shared by the ImageIO tests: pixel access, buffer copies, a save over the file, and the exact-failure
// check.

#include "image/VlImageBuffer.h"
#include "standalone/ImageIO.h"
#include "standalone/ImageIOException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>

namespace imageiotest
{

inline std::uint16_t Sample(const VlImageBuffer& buffer, int x, int y, int c)
{
    const unsigned char* p = buffer.PixelAddress(x, y) + c * buffer.bytesPerChannel;
    if (buffer.bytesPerChannel == 2)
    {
        std::uint16_t value;
        std::memcpy(&value, p, 2);
        return value;
    }
    return *p;
}

inline void SetSample(VlImageBuffer& buffer, int x, int y, int c, std::uint16_t value)
{
    unsigned char* p = buffer.PixelAddress(x, y) + c * buffer.bytesPerChannel;
    if (buffer.bytesPerChannel == 2)
    {
        std::memcpy(p, &value, 2);
    }
    else
    {
        *p = static_cast<unsigned char>(value);
    }
}

inline std::shared_ptr<VlImageBuffer> CopyOf(const VlImageBuffer& source)
{
    auto copy = std::make_shared<VlImageBuffer>(source.rect, source.bytesPerChannel, source.channels);
    for (int y = source.rect.top; y < source.rect.bottom; ++y)
    {
        std::memcpy(copy->RowAddress(y), source.RowAddress(y),
                    std::size_t(source.rect.Width()) * source.pixelBytes);
    }
    return copy;
}

// Loads the file at path and saves its pixels over it, as a batch does.
inline void LoadAndSave(const QString& path)
{
    ImageIO image;
    image.Load(path);
    image.pixelsToSave = CopyOf(*image.loadedPixels);
    image.Save(path);
}

// Passes when action raises an ImageIOException with exactly this message.
inline testing::AssertionResult FailsWith(const std::function<void()>& action, const QString& message)
{
    try
    {
        action();
    }
    catch (const ImageIOException& exception)
    {
        if (exception.message == message)
        {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "raised \"" << exception.message.toStdString() << '"';
    }
    catch (const std::exception& exception)
    {
        return testing::AssertionFailure()
               << "raised " << typeid(exception).name() << ": " << exception.what();
    }
    return testing::AssertionFailure() << "did not fail";
}

} // namespace imageiotest
