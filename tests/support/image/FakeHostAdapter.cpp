/*
 * Plays the host from memory: it holds a source, a result and an optional mask, serves pixels from
 * them and writes finished tiles back. Tests fill the source, let the code under test call the
 * adapter, then read the result samples, the recorded tiles and the call counters. Failure fields
 * make a request return a chosen code. Many calls also note whether they came from outside the
 * owner thread, and with serveOnOwnerThread set, memory, colour conversion and colour correction
 * are handed over to that thread.
 */
#include "support/image/FakeHostAdapter.h"

#include "image/ImageOperations.h"
#include "image/PyramidReceiver.h"
#include "image/RunOnOwnerThread.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
// Index c counts samples, not bytes, hence the cast before indexing. Coordinates are not checked
// here, so callers keep them inside the buffer's rectangle.
int ReadSample(const VlImageBuffer& buffer, int x, int y, int c)
{
    const unsigned char* p = buffer.PixelAddress(x, y);
    return buffer.bytesPerChannel == 1 ? p[c] : reinterpret_cast<const unsigned short*>(p)[c];
}

// The value is cut to the sample's width, not clamped: 256 written to an 8-bit buffer is stored as
// 0.
void WriteSample(VlImageBuffer& buffer, int x, int y, int c, int value)
{
    unsigned char* p = buffer.PixelAddress(x, y);
    if (buffer.bytesPerChannel == 1)
    {
        p[c] = static_cast<unsigned char>(value);
    }
    else
    {
        reinterpret_cast<unsigned short*>(p)[c] = static_cast<unsigned short>(value);
    }
}

// Scales 0..32768 to 0..255 with rounding: 16384 gives (16384 * 255 + 16384) >> 15 = 128. Samples
// above 32768 end at 255 instead of wrapping.
unsigned char To8(int value, int bytesPerChannel)
{
    return bytesPerChannel == 1
               ? static_cast<unsigned char>(value)
               : static_cast<unsigned char>(std::min((unsigned(value) * 255u + 16384u) >> 15, 255u));
}

// Copies raw bytes, so both buffers need the same pixel layout and must contain the area. It goes
// row by row because their rectangles and row lengths may differ.
void CopyRows(const VlImageBuffer& from, VlImageBuffer& to, const VlRect& area)
{
    const std::size_t bytes = std::size_t(area.Width()) * std::size_t(from.pixelBytes);
    for (int y = area.top; y < area.bottom; ++y)
    {
        std::memcpy(to.PixelAddress(area.left, y), from.PixelAddress(area.left, y), bytes);
    }
}

// Nearest source coordinate of a scaled coordinate.
int Unscale(int v, int scaled, int full)
{
    // The product is taken in 64 bits so that large images do not overflow. Coordinate 3 of 4 in a
    // length of 10 gives 30 / 4 = 7; the clamp keeps the index inside the source.
    return std::clamp(int(std::int64_t(v) * full / scaled), 0, full - 1);
}
} // namespace

// Both buffers start at zero. MakeHostBuffer appends to hostPixels while the members are being
// initialised, so hostPixels has to be declared before source and result.
FakeHostAdapter::FakeHostAdapter(int width, int height, int colorChannels, int bytesPerChannel)
    : imageRect(0, 0, width, height), colorChannels(colorChannels), bytesPerChannel(bytesPerChannel),
      source(MakeHostBuffer(imageRect, bytesPerChannel, colorChannels)),
      result(MakeHostBuffer(imageRect, bytesPerChannel, colorChannels))
{
}

// Releases the blocks the code under test has not given back, so no block from AllocMemory may be
// used after the adapter is gone.
FakeHostAdapter::~FakeHostAdapter()
{
    std::lock_guard<std::mutex> lock(blocksMutex);
    for (void* block : blocks)
    {
        std::free(block);
    }
}

// Rows are rounded up to a multiple of 4 bytes: 5 pixels of three 8-bit channels take 15 bytes and
// get 16. The returned buffer only points at its pixels, which stay in hostPixels. Negative sizes
// count as zero.
std::unique_ptr<VlImageBuffer> FakeHostAdapter::MakeHostBuffer(const VlRect& rect, int depth, int channels)
{
    // The host's own pixels never go through the engine's allocator, whichever memory it uses at the time.
    const int rowBytes = (std::max(0, rect.Width()) * depth * channels + 3) / 4 * 4;
    const std::size_t bytes = std::size_t(rowBytes) * std::size_t(std::max(0, rect.Height()));
    hostPixels.emplace_back(bytes, 0);
    return std::make_unique<VlImageBuffer>(hostPixels.back().data(), rowBytes, rect, depth, channels);
}

int FakeHostAdapter::SourceSample(int x, int y, int c) const
{
    return ReadSample(*source, x, y, c);
}

void FakeHostAdapter::SetSourceSample(int x, int y, int c, int value)
{
    WriteSample(*source, x, y, c, value);
}

int FakeHostAdapter::ResultSample(int x, int y, int c) const
{
    return ReadSample(*result, x, y, c);
}

void FakeHostAdapter::FillSource(const std::function<int(int, int, int)>& value)
{
    for (int y = imageRect.top; y < imageRect.bottom; ++y)
    {
        for (int x = imageRect.left; x < imageRect.right; ++x)
        {
            // The callback is also asked for the alpha samples when there is an alpha channel.
            for (int c = 0; c < SourceChannels(); ++c)
            {
                WriteSample(*source, x, y, c, value(x, y, c));
            }
        }
    }
    // The result starts as a copy of the source, so pixels that no tile overwrites read as
    // unchanged. This also discards results written earlier.
    CopyRows(*source, *result, imageRect);
}

// Both buffers are made anew with room for alpha, which loses earlier samples; call this before
// filling the source.
void FakeHostAdapter::AddAlphaChannel()
{
    hasAlpha = true;
    source = MakeHostBuffer(imageRect, bytesPerChannel, SourceChannels());
    result = MakeHostBuffer(imageRect, bytesPerChannel, SourceChannels());
    const int opaque = bytesPerChannel == 1 ? 255 : 32768;
    // Alpha follows the colour samples, at index colorChannels; it starts opaque while the colours
    // start at 0.
    FillSource([&](int, int, int c) { return c == colorChannels ? opaque : 0; });
}

// Replaces the mask with one of zeros, so nothing is selected until it is filled. Its rectangle
// and depth may differ from the image's. MaskSample, SetMaskSample, FillMask and Mask8 dereference
// the mask and need this call first.
void FakeHostAdapter::SetMask(const VlRect& selectionRect, int maskBytesPerChannel)
{
    mask = MakeHostBuffer(selectionRect, maskBytesPerChannel, 1);
}

int FakeHostAdapter::MaskSample(int x, int y) const
{
    return ReadSample(*mask, x, y, 0);
}

void FakeHostAdapter::SetMaskSample(int x, int y, int value)
{
    WriteSample(*mask, x, y, 0, value);
}

void FakeHostAdapter::FillMask(const std::function<int(int, int)>& value)
{
    for (int y = mask->rect.top; y < mask->rect.bottom; ++y)
    {
        for (int x = mask->rect.left; x < mask->rect.right; ++x)
        {
            WriteSample(*mask, x, y, 0, value(x, y));
        }
    }
}

// Counts the blocks handed out and not yet freed, which lets a test detect a leak.
std::size_t FakeHostAdapter::OutstandingBlocks() const
{
    std::lock_guard<std::mutex> lock(blocksMutex);
    return blocks.size();
}

void FakeHostAdapter::SetPickedColor(int code, int model, const short color[4])
{
    pickCode = code;
    pickModel = model;
    std::copy_n(color, 4, pickColor);
}

unsigned char FakeHostAdapter::Source8(int x, int y, int c) const
{
    return To8(ReadSample(*source, x, y, c), bytesPerChannel);
}

unsigned char FakeHostAdapter::Mask8(int x, int y) const
{
    // The mask's own depth decides the scaling, not the image's.
    return To8(ReadSample(*mask, x, y, 0), mask->bytesPerChannel);
}

QString FakeHostAdapter::GetModuleFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString FakeHostAdapter::GetInstallFolder()
{
    return GetModuleFolder();
}

void FakeHostAdapter::GetMask(VlResult& outcome, const VlRect& area, VlImageBuffer& buffer)
{
    // The flag is only ever added to, so a single call from another thread stays visible
    // afterwards.
    calledOffOwnerThread |= !OnOwnerThread();
    ++getMaskCalls;
    if (maskFailure != 0)
    {
        outcome = maskFailure;
        return;
    }
    if (buffer.channels != 1 || (buffer.bytesPerChannel != 1 && buffer.bytesPerChannel != 2))
    {
        outcome = VlResult::Failure;
        return;
    }
    // Without a mask everything is selected: the whole buffer is filled with the full value,
    // regardless of area.
    if (!mask)
    {
        const int full = buffer.bytesPerChannel == 1 ? 255 : 32768;
        for (int y = buffer.rect.top; y < buffer.rect.bottom; ++y)
        {
            for (int x = buffer.rect.left; x < buffer.rect.right; ++x)
            {
                WriteSample(buffer, x, y, 0, full);
            }
        }
        outcome = VlResult::Success;
        return;
    }
    // An 8-bit mask is not widened for a 16-bit buffer; the opposite case is narrowed by Mask8.
    if (buffer.bytesPerChannel == 2 && mask->bytesPerChannel == 1)
    {
        outcome = VlResult::Failure;
        return;
    }
    // Only the overlap is written. The rest of the buffer keeps what the caller put there, so it
    // should be cleared beforehand.
    const VlRect region = area.Intersection(mask->rect).Intersection(buffer.rect);
    for (int y = region.top; y < region.bottom; ++y)
    {
        for (int x = region.left; x < region.right; ++x)
        {
            const int value = buffer.bytesPerChannel == 1 ? Mask8(x, y) : MaskSample(x, y);
            WriteSample(buffer, x, y, 0, value);
        }
    }
    outcome = VlResult::Success;
}

void FakeHostAdapter::GetSourcePixels(VlResult& outcome, VlImageBuffer& buffer)
{
    calledOffOwnerThread |= !OnOwnerThread();
    if (sourceFailure != 0)
    {
        outcome = sourceFailure;
        return;
    }
    // Depth and channel count must match exactly, since the copy below converts nothing.
    if (buffer.bytesPerChannel != bytesPerChannel || buffer.channels != SourceChannels())
    {
        outcome = VlResult::Failure;
        return;
    }
    // Parts of the buffer outside the image are left untouched.
    CopyRows(*source, buffer, buffer.rect.Intersection(imageRect));
    outcome = VlResult::Success;
}

void FakeHostAdapter::GetPreviewSource(VlResult& outcome, Image<unsigned char>& image, const int size[2],
                                       int mode)
{
    (void)mode;
    calledOffOwnerThread |= !OnOwnerThread();
    ++previewSourceCalls;
    outcome = VlResult::Success;
    // An empty image succeeds at once: the call is counted, but neither the hook nor a scripted
    // failure applies.
    if (image.Rect().IsEmpty())
    {
        return;
    }
    // The hook runs before the failure code is read, so a failure it sets takes effect in this
    // same call.
    if (duringPreviewSource)
    {
        duringPreviewSource();
    }
    if (previewSourceFailure != 0)
    {
        outcome = previewSourceFailure;
        return;
    }
    ScaleSourceInto(outcome, image.buffer, size);
}

void FakeHostAdapter::GetScaledSource(VlResult& outcome, VlImageBuffer& buffer, const int size[2], int mode)
{
    (void)mode;
    calledOffOwnerThread |= !OnOwnerThread();
    ++scaledSourceCalls;
    if (scaledSourceFailure != 0)
    {
        outcome = scaledSourceFailure;
        return;
    }
    ScaleSourceInto(outcome, buffer, size);
}

// size is the extent of the whole scaled image, while the buffer may cover just a part of it. Only
// 8-bit buffers are accepted, and deeper sources are reduced by Source8.
void FakeHostAdapter::ScaleSourceInto(VlResult& outcome, VlImageBuffer& buffer, const int size[2])
{
    if (buffer.bytesPerChannel != 1 || size[0] <= 0 || size[1] <= 0 || imageRect.IsEmpty())
    {
        outcome = VlResult::Failure;
        return;
    }
    // A scripted source failure thus reaches the preview and scaled requests too, after their own
    // failure codes have been checked.
    if (sourceFailure != 0)
    {
        outcome = sourceFailure;
        return;
    }
    // Channels the source lacks stay as they were in the buffer.
    const int channels = std::min(buffer.channels, SourceChannels());
    const VlRect region = buffer.rect.Intersection(VlRect(0, 0, size[0], size[1]));
    for (int y = region.top; y < region.bottom; ++y)
    {
        const int sy = Unscale(y, size[1], imageRect.Height());
        for (int x = region.left; x < region.right; ++x)
        {
            // No averaging takes place: an image 10 wide scaled to 4 takes its columns 0, 2, 5 and
            // 7.
            const int sx = Unscale(x, size[0], imageRect.Width());
            unsigned char* d = buffer.PixelAddress(x, y);
            for (int c = 0; c < channels; ++c)
            {
                d[c] = Source8(sx, sy, c);
            }
        }
    }
    outcome = VlResult::Success;
}

void FakeHostAdapter::GetScaledMask(VlResult& outcome, SingleChannelImage<unsigned char>& image,
                                    const int size[2])
{
    calledOffOwnerThread |= !OnOwnerThread();
    ++scaledMaskCalls;
    if (scaledMaskFailure != 0)
    {
        outcome = scaledMaskFailure;
        return;
    }
    outcome = VlResult::Success;
    // Unlike GetMask, this succeeds without writing anything, so the caller's image keeps its
    // contents.
    if (!mask)
    {
        return;
    }
    if (size[0] <= 0 || size[1] <= 0 || imageRect.IsEmpty())
    {
        outcome = VlResult::Failure;
        return;
    }
    const VlRect region = image.Rect().Intersection(VlRect(0, 0, size[0], size[1]));
    for (int y = region.top; y < region.bottom; ++y)
    {
        const int sy = Unscale(y, size[1], imageRect.Height());
        for (int x = region.left; x < region.right; ++x)
        {
            const int sx = Unscale(x, size[0], imageRect.Width());
            // Within the scaled image, pixels outside the mask's rectangle are set to 0, where
            // GetMask would leave them alone.
            const bool inside = sx >= mask->rect.left && sx < mask->rect.right && sy >= mask->rect.top &&
                                sy < mask->rect.bottom;
            *image.PixelAddress(x, y) = inside ? Mask8(sx, sy) : 0;
        }
    }
}

void FakeHostAdapter::PutResultPixels(VlResult& outcome, const VlImageBuffer& buffer)
{
    calledOffOwnerThread |= !OnOwnerThread();
    if (resultFailure != 0)
    {
        outcome = resultFailure;
        return;
    }
    if (buffer.bytesPerChannel != bytesPerChannel || buffer.channels != SourceChannels())
    {
        outcome = VlResult::Failure;
        return;
    }
    // The part of a tile beyond the image is dropped, both from the result and from the record.
    const VlRect region = buffer.rect.Intersection(imageRect);
    CopyRows(buffer, *result, region);
    // Each tile keeps its own copy, packed without row padding, so a later tile over the same area
    // does not change the record.
    ResultTile tile{region, {}};
    const std::size_t rowBytes = std::size_t(region.Width()) * std::size_t(buffer.pixelBytes);
    for (int y = region.top; y < region.bottom; ++y)
    {
        const unsigned char* row = buffer.PixelAddress(region.left, y);
        tile.bytes.insert(tile.bytes.end(), row, row + rowBytes);
    }
    resultTiles.push_back(std::move(tile));
    outcome = VlResult::Success;
}

bool FakeHostAdapter::TestAbort()
{
    calledOffOwnerThread |= !OnOwnerThread();
    ++testAbortCalls;
    // Calls are counted from 1 and the abort persists: with abortOnCall 3, the first two calls
    // return false and all later ones true. Zero or less turns aborting off.
    return abortOnCall > 0 && testAbortCalls >= abortOnCall;
}

void FakeHostAdapter::UpdateProgress(double fraction)
{
    calledOffOwnerThread |= !OnOwnerThread();
    progressReports.push_back(fraction);
}

ImageFormat FakeHostAdapter::GetImageFormat()
{
    // The override changes the reported model alone; channel counts still describe the real
    // buffers.
    if (reportedColorModel >= 0)
    {
        return ImageFormat{reportedColorModel, colorChannels, hasAlpha, 1, 1, SourceChannels()};
    }
    if (colorChannels == 1)
    {
        return ImageFormat{ColorModel::Gray, 1, hasAlpha, 1, 1, SourceChannels()};
    }
    return ImageFormat{ColorModel::RGB, 3, hasAlpha, 1, 1, SourceChannels()};
}

int FakeHostAdapter::ConvertColor(int sourceModel, const short source[4], int targetModel, short target[4])
{
    if (OnOwnerThread())
    {
        return ConvertColorHere(sourceModel, source, targetModel, target);
    }
    // Counted before the choice of thread, so it covers requests served here and those handed
    // over.
    ++convertFromOtherThreads;
    if (!serveOnOwnerThread)
    {
        return ConvertColorHere(sourceModel, source, targetModel, target);
    }
    return halvo::RunOnOwnerThread(this,
                                   [&]
                                   {
                                       // Counted inside the task, where it shows the thread the
                                       // conversion really ran on.
                                       convertRunsOnOwnerThread += OnOwnerThread() ? 1 : 0;
                                       return ConvertColorHere(sourceModel, source, targetModel, target);
                                   });
}

int FakeHostAdapter::ConvertColorHere(int sourceModel, const short source[4], int targetModel,
                                      short target[4])
{
    if (sourceModel == targetModel)
    {
        std::copy_n(source, 4, target);
        return 0;
    }
    if (sourceModel == ColorModel::CMYK && targetModel == ColorModel::RGB)
    {
        // CMYK components are stored inverted: 255 becomes 0.0 and 0 becomes 1.0 before the
        // conversion.
        double rgb[3];
        CmykToRgb((255 - source[0]) / 255.0, (255 - source[1]) / 255.0, (255 - source[2]) / 255.0,
                  (255 - source[3]) / 255.0, rgb[0], rgb[1], rgb[2]);
        for (int c = 0; c < 3; ++c)
        {
            target[c] = short(std::lround(rgb[c] * 255.0));
        }
        target[3] = 255;
        return 0;
    }
    if (sourceModel == ColorModel::RGB && targetModel == ColorModel::Gray)
    {
        // The rounded mean goes to all four components: 10, 20 and 32 give (62 + 1) / 3 = 21.
        std::fill_n(target, 4, short((source[0] + source[1] + source[2] + 1) / 3));
        return 0;
    }
    // Other pairs of models are refused and target stays untouched.
    return -1;
}

void FakeHostAdapter::PickColor(VlResult& outcome, int& model, short color[4])
{
    outcome = pickCode;
    // On a scripted cancel or failure the caller's model and colour are left as they were.
    if (pickCode == 0)
    {
        model = pickModel;
        std::copy_n(pickColor, 4, color);
    }
}

void FakeHostAdapter::GetForegroundColor(VlResult& outcome, VlColor& color)
{
    color.model = ColorModel::RGB;
    // Just three components are set; the fourth keeps the caller's value. The background colour
    // does the same with 85, so the two can be told apart.
    color.components[0] = color.components[1] = color.components[2] = 170;
    outcome = VlResult::Success;
}

void FakeHostAdapter::GetBackgroundColor(VlResult& outcome, VlColor& color)
{
    color.model = ColorModel::RGB;
    color.components[0] = color.components[1] = color.components[2] = 85;
    outcome = VlResult::Success;
}

void* FakeHostAdapter::AllocMemory(unsigned int size)
{
    // Refused sizes count as well, because the check comes later.
    ++allocCalls;
    if (serveOnOwnerThread && !OnOwnerThread())
    {
        return halvo::RunOnOwnerThread(this, [&] { return AllocMemoryHere(size); });
    }
    return AllocMemoryHere(size);
}

void* FakeHostAdapter::AllocMemoryHere(unsigned int size)
{
    if (size == 0 || size > unsigned(INT32_MAX))
    {
        return nullptr;
    }
    void* block = std::malloc(size);
    if (block != nullptr)
    {
        // Without serveOnOwnerThread this may run on several threads at once, so the set of blocks
        // needs the lock.
        std::lock_guard<std::mutex> lock(blocksMutex);
        blocks.insert(block);
    }
    return block;
}

void FakeHostAdapter::FreeMemory(void* block)
{
    if (serveOnOwnerThread && !OnOwnerThread())
    {
        halvo::RunOnOwnerThread(this, [&] { FreeMemoryHere(block); });
        return;
    }
    FreeMemoryHere(block);
}

void FakeHostAdapter::FreeMemoryHere(void* block)
{
    std::lock_guard<std::mutex> lock(blocksMutex);
    // Only a block still in the set is freed; null, a foreign pointer or a second free of the same
    // block has no effect.
    if (blocks.erase(block) != 0)
    {
        std::free(block);
    }
}

void FakeHostAdapter::ColorCorrect(Image<unsigned char>& image, quint32* out32)
{
    if (serveOnOwnerThread && !OnOwnerThread())
    {
        // On the owner thread the condition above is false, so the repeated call does the work,
        // and the correction is recorded once.
        halvo::RunOnOwnerThread(this, [&] { ColorCorrect(image, out32); });
        return;
    }
    // The identity, unless told to mark: the fake's display is the working space.
    colorCorrections.push_back({image.Rect(), out32 == nullptr});
    const VlRect rect = image.Rect();
    const int first = image.format.FirstColorIndex();
    // A null out32 asks for correction in place; otherwise the image is only read and the packed
    // pixels go to out32.
    if (out32 == nullptr)
    {
        if (markColorCorrection)
        {
            for (int y = rect.top; y < rect.bottom; ++y)
            {
                for (int x = rect.left; x < rect.right; ++x)
                {
                    unsigned char* p = image.PixelAddress(x, y);
                    for (int c = 0; c < image.format.colorChannels; ++c)
                    {
                        p[first + c] = static_cast<unsigned char>(255 - p[first + c]);
                    }
                }
            }
        }
        return;
    }
    // With fewer than three colour channels, the first one serves as red, green and blue.
    const bool grey = image.format.colorChannels < 3;
    // XOR with 0xff equals 255 minus the value, the same mark as in place: 200 becomes 55. Alpha
    // is not flipped.
    const quint32 flip = markColorCorrection ? 0xffu : 0u;
    // The output has no row padding, so it must hold width times height values.
    quint32* out = out32;
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            const unsigned char* p = image.PixelAddress(x, y);
            const unsigned char* colour = p + first;
            const quint32 r = colour[0] ^ flip, g = (grey ? colour[0] : colour[1]) ^ flip,
                          b = (grey ? colour[0] : colour[2]) ^ flip;
            const quint32 a = image.format.hasAlpha ? p[image.format.AlphaIndex()] : 0xffu;
            *out++ = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
}

bool FakeHostAdapter::AdvanceToNextImage(bool showErrors)
{
    advanceCalls.push_back(showErrors);
    // As the standalone host: past the last image nothing moves.
    if (currentImage + 1 >= imageCount)
    {
        return false;
    }
    // The position moves before failure is checked, so a failing image becomes the current one and
    // the next call goes on from it. With three images and image 1 failing, calls from image 0
    // return false, true, false.
    ++currentImage;
    return failingImages.count(currentImage) == 0;
}

void FakeHostAdapter::SetImageParameters(const ParameterMap& parameters)
{
    // The list grows on first use so that the current index fits; images not yet given parameters
    // hold empty maps.
    if (imageParameters.size() < std::size_t(imageCount))
    {
        imageParameters.resize(std::size_t(imageCount));
    }
    imageParameters[std::size_t(currentImage)] = parameters;
}

void FakeHostAdapter::ConnectPyramidReceiver(QObject* receiver)
{
    ConnectPyramidReceiverSlot(this, receiver);
}
