/*
 * Answers requests for pixels, masks, colours, memory and windows out of the host's filter record.
 * Pixel traffic follows one cycle: set the rectangles and planes, advance the host, copy through a
 * view of its memory, then clear the request and advance again. Memory and colour calls are routed
 * to the _Internal slots on the GUI thread, which the constructor records and the destructor
 * clears; outside that span they are refused. Previews come from the image pyramid when it has a
 * level to offer and from sampled host reads otherwise.
 */
#include "plugin/PhotoshopHostAdapter.h"

#include "plugin/FilterGlobals.h"
#include "plugin/FilterRecordAccess.h"
#include "plugin/FilterStart.h"
#include "plugin/HostWindowTransience.h"
#include "plugin/MaskSamples.h"
#include "plugin/PluginMain.h"

#include "image/AllocatePixels.h"
#include "image/ImageOperations.h"
#include "image/ImageResize.h"
#include "image/RunOnOwnerThread.h"
#include "image/ScaleMethod.h"
#include "image/PyramidReceiver.h"
#include "image/VlColor.h"
#include "image/resample/ResizeImage.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QWindow>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
QThread* guiThread = nullptr;
// Both the padding added to a host allocation and the rounding step, so it must stay a power of
// two for the mask in _InternalAllocMemory to work.
constexpr std::int32_t kBufferAlignment = 64;
// Locked host buffers by address; touched on the GUI thread only.
QMap<void*, HostBufferRecord> hostBuffers;

constexpr std::uint32_t kHostSignature = VL_FOURCC('8', 'B', 'I', 'M');

// How a scaled source is read: the whole factor the host reduces by, the document reduced by it, and the
// part of the reduced document the destination rectangle needs, with a margin for the resampler.
struct ScaledRead
{
    int factor = 1;
    VlRect reduced;
    VlRect needed;
};

// The largest sampling factor a 16.16 rate can say.
constexpr int kMaxFactor = 0x7FFF;

// Leaves the host a whole-number reduction and the resampler the rest. A 4000 x 3000 document
// shown at 500 x 375 has ratio 8, so factor is 7, reduced is (0, 0, 571, 428) and the resampler
// still shrinks by 8/7. For the whole target the right edge becomes ceil(500 * 8/7) = 572, cut to
// 571 by the intersection.
ScaledRead PlanScaledRead(const VlRect& document, const VlRect& destination, int width, int height)
{
    ScaledRead plan;
    const double ratio = std::min(double(document.Width64()) / width, double(document.Height64()) / height);
    // A target of no size, or a document of hostile size, still gives a factor a rate can carry (NaN gives
    // 1).
    const double whole = std::floor(ratio - 0.5);
    // Taking off a half before flooring leaves the resampler some shrinking whenever the factor is
    // above 1: a ratio of 2.4 reads at factor 1, 2.5 at 2, and 8 at 7.
    plan.factor = whole >= kMaxFactor ? kMaxFactor : whole >= 1.0 ? int(whole) : 1;
    const int f = plan.factor;
    // For a document at non-negative coordinates, near edges round up and far edges down, so no
    // reduced pixel reaches outside it: with factor 4, left 10 becomes 3 (12 in the document) and
    // right 1001 becomes 250 (1000). The addition is done in 64 bits so that it cannot overflow.
    plan.reduced = VlRect(VlRect::Narrow((std::int64_t(document.left) + f - 1) / f),
                          VlRect::Narrow((std::int64_t(document.top) + f - 1) / f), document.right / f,
                          document.bottom / f);
    const double residual = ratio / f;
    const auto up = [residual](int c)
    {
        const double v = std::ceil(c * residual);
        // Clamped before the cast, since converting an out-of-range double to int is undefined;
        // the negated test also sends NaN to INT32_MIN.
        return !(v >= double(INT32_MIN)) ? INT32_MIN : v >= double(INT32_MAX) ? INT32_MAX : int(v);
    };
    // Cut to the reduced document before the margin is added, so that clamped extreme edges are
    // not inflated, and cut again after it, because the margin may pass the border.
    plan.needed = VlRect(up(destination.left), up(destination.top), up(destination.right), up(destination.bottom))
                      .Intersection(plan.reduced)
                      .Inflated(4)
                      .Intersection(plan.reduced);
    return plan;
}
} // namespace

QThread* PhotoshopHostAdapter::GuiThread()
{
    return guiThread;
}

int PhotoshopHostAdapter::LockedBufferCount()
{
    return int(hostBuffers.size());
}

// Makes the constructing thread the GUI thread: routed calls later compare the adapter's own
// thread with it and are refused if the object has moved.
PhotoshopHostAdapter::PhotoshopHostAdapter()
{
    qRegisterMetaType<ByteImage*>("ByteImage*");
    qRegisterMetaType<UInt8*>("UInt8*");
    guiThread = QThread::currentThread();
    UseHostPixelMemory(this);
    ReadDocumentName();
}

// The order matters: the pyramid is released while guiThread is still set, because a FreeMemory
// call made after that is refused and leaves its buffer locked in the map. The widget goes before
// hostWindow, which its own window may have as transient parent.
PhotoshopHostAdapter::~PhotoshopHostAdapter()
{
    DestroyImagePyramid();
    parentWidget.reset();
    hostWindow.reset();
    guiThread = nullptr;
    UseHostPixelMemory(nullptr);
}

void PhotoshopHostAdapter::ReadDocumentName()
{
    // The name's handle goes back through the handle suite: without its Dispose the name is not asked for.
    if (!VL_HAS_PROC(gHandleSuite, Dispose) || gFilterRecord == nullptr ||
        gFilterRecord->handleProcs == nullptr || !VL_HAS_PROC(gFilterRecord->propertyProcs, getPropertyProc))
    {
        return;
    }
    VlHandle handle = nullptr;
    const VlHostError error = gFilterRecord->propertyProcs->getPropertyProc(
        kHostSignature, VL_FOURCC('u', 'n', 'n', 'm'), 0, nullptr, &handle);
    if (error != 0 || handle == nullptr)
    {
        return;
    }
    const std::int32_t bytes = HostHandleSize(handle);
    // The size is counted in two-byte units and the last one is left off: 22 bytes give 10 units.
    // A handle of 0 to 3 bytes gives 0 or less and is rejected by the range test below.
    const std::int32_t count = bytes / 2 - 1;
    VlHandleProcs* procs = gFilterRecord->handleProcs;
    if (count >= 1 && count <= 255 && VL_HAS_PROC(procs, lockProc))
    {
        if (const char* text = procs->lockProc(handle, 0))
        {
            QString name(count, Qt::Uninitialized);
            std::memcpy(name.data(), text, std::size_t(count) * 2);
            documentName = name;
            if (VL_HAS_PROC(procs, unlockProc))
            {
                procs->unlockProc(handle);
            }
        }
    }
    // Reached whether or not the text could be read, since the handle has to be given back once it
    // was received.
    gHandleSuite->Dispose(handle);
}

// Runs one of the _Internal slots by name on the GUI thread and returns when it is done, so record
// may live on the caller's stack. False means that the call was refused, was not delivered or
// threw.
bool PhotoshopHostAdapter::OnGuiThread(const char* slot, void* record)
{
    // The host's services belong to the GUI thread: an adapter that no longer lives there has nobody to run
    // them, and a call that waited for it would wait for ever.
    if (guiThread == nullptr || thread() != guiThread)
    {
        return false;
    }
    // From a worker, a call the GUI thread runs while it waits for the workers: in its event loop, or in a
    // teardown's wait that serves nothing else. A call that cannot be delivered leaves the record as the
    // caller built it.
    try
    {
        return halvo::RunOnOwnerThread(
            this, [&] { return QMetaObject::invokeMethod(this, slot, Qt::DirectConnection, Q_ARG(void*, record)); });
    }
    catch (...)
    {
        return false;
    }
}

// Hands out host memory, or null when the size is 0 or too large or the host gives none; a block
// must go back through FreeMemory with exactly this pointer.
void* PhotoshopHostAdapter::AllocMemory(unsigned int size)
{
    // The host counts bytes in a signed 32-bit number.
    if (size == 0 || size > unsigned(std::numeric_limits<std::int32_t>::max()))
    {
        return nullptr;
    }
    HostBufferRecord record{std::int32_t(size), nullptr, nullptr};
    OnGuiThread("_InternalAllocMemory", &record);
    return record.pointer;
}

void PhotoshopHostAdapter::FreeMemory(void* block)
{
    HostBufferRecord record;
    record.pointer = block;
    OnGuiThread("_InternalFreeMemory", &record);
}

// Fills the record for AllocMemory: buffer is the host's identifier, pointer the aligned address
// inside it. pointer is set only after both allocation and lock succeed, so null reports every
// failure.
void PhotoshopHostAdapter::_InternalAllocMemory(void* pParams)
{
    auto* record = static_cast<HostBufferRecord*>(pParams);
    record->pointer = nullptr;
    if (gFilterRecord == nullptr || !VL_HAS_PROC(gFilterRecord->bufferProcs, allocateProc) ||
        !VL_HAS_PROC(gFilterRecord->bufferProcs, lockProc))
    {
        return;
    }
    // The size test below comes first so that adding the padding cannot overflow: the largest size
    // accepted is 2147483647 - 64 = 2147483583.
    VlBufferProcs* procs = gFilterRecord->bufferProcs;
    // Blocks are handed out aligned to 64 bytes, as the heap's are: the transforms' results depend on the
    // alignment of their arrays, and a render must not change with where a host happens to put its buffers.
    if (record->size > std::numeric_limits<std::int32_t>::max() - kBufferAlignment ||
        procs->allocateProc(record->size + kBufferAlignment, &record->buffer) != 0 || record->buffer == nullptr)
    {
        record->buffer = nullptr;
        return;
    }
    void* locked = procs->lockProc(record->buffer, 0);
    if (locked == nullptr)
    {
        // Given back at once: nothing would ever free a buffer the map does not hold.
        if (VL_HAS_PROC(procs, freeProc))
        {
            procs->freeProc(record->buffer);
        }
        record->buffer = nullptr;
        return;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(locked);
    // Rounds up to a multiple of 64: 0x1008 + 0x3F = 0x1047, masked to 0x1040. The step is at most
    // 63 bytes, which the 64 extra bytes cover; an address already aligned stays put.
    record->pointer = reinterpret_cast<void*>((address + kBufferAlignment - 1) & ~std::uintptr_t(kBufferAlignment - 1));
    // Keyed by the aligned address because it is all the caller passes back; the entry keeps the
    // buffer identifier needed to unlock and free.
    hostBuffers.insert(record->pointer, *record);
}

void PhotoshopHostAdapter::_InternalFreeMemory(void* pParams)
{
    auto* record = static_cast<HostBufferRecord*>(pParams);
    const auto found = hostBuffers.find(record->pointer);
    if (found == hostBuffers.end())
    {
        return;
    }
    // Copied out before the erase, which ends the life of the entry that found points at.
    const HostBufferRecord held = found.value();
    hostBuffers.erase(found);
    // Without a record (the library is being unloaded) the host takes its buffers back itself.
    if (gFilterRecord == nullptr || gFilterRecord->bufferProcs == nullptr)
    {
        return;
    }
    VlBufferProcs* procs = gFilterRecord->bufferProcs;
    if (VL_HAS_PROC(procs, unlockProc))
    {
        procs->unlockProc(held.buffer);
    }
    if (VL_HAS_PROC(procs, freeProc))
    {
        procs->freeProc(held.buffer);
    }
}

int PhotoshopHostAdapter::ConvertColor(int sourceModel, const short source[4], int targetModel, short target[4])
{
    ColorConversionRecord record{sourceModel, source, targetModel, target};
    // When the conversion could not run, target holds nothing converted: the caller must know.
    return OnGuiThread("_InternalConvertColor", &record) ? 0 : -1;
}

void PhotoshopHostAdapter::_InternalConvertColor(void* ConvertStruct)
{
    auto* record = static_cast<ColorConversionRecord*>(ConvertStruct);
    HostConvertColor(ColorModelToHostSpace(record->sourceModel), record->source,
                     ColorModelToHostSpace(record->targetModel), record->target);
}

// Has two typed arguments, so it cannot use OnGuiThread, which passes a single void pointer, and
// repeats its checks instead. With out32 null the corrected colours replace those of image;
// otherwise image is left alone and out32 must hold four bytes for each pixel.
void PhotoshopHostAdapter::ColorCorrect(Image<unsigned char>& image, quint32* out32)
{
    ByteImage* target = &image;
    UInt8* output = reinterpret_cast<UInt8*>(out32);
    // As OnGuiThread: an undelivered call leaves the image as it is.
    if (guiThread == nullptr || thread() != guiThread)
    {
        return;
    }
    try
    {
        halvo::RunOnOwnerThread(this,
                                [&]
                                {
                                    QMetaObject::invokeMethod(this, "_InternalColorCorrect",
                                                              Qt::DirectConnection, Q_ARG(ByteImage*, target),
                                                              Q_ARG(UInt8*, output));
                                });
    }
    catch (...)
    {
    }
}

void PhotoshopHostAdapter::_InternalColorCorrect(ByteImage* pImage, UInt8* pOutputARGB)
{
    CorrectForDisplay(pImage, pOutputARGB);
}

void PhotoshopHostAdapter::_InternalColorCorrect(ByteImage* pImage)
{
    CorrectForDisplay(pImage, nullptr);
}

// Lets the host draw the image into a 24-bit bitmap and reads the colours back. Pixels are written
// only after displayPixels returns 0, so a missing service, an empty image or a refusal leaves
// both destinations untouched.
void PhotoshopHostAdapter::CorrectForDisplay(ByteImage* image, UInt8* outputARGB)
{
    if (image == nullptr || gFilterRecord == nullptr || !VL_HAS_PROC(gFilterRecord, displayPixels))
    {
        return;
    }
    const VlRect rect = image->Rect();
    const int width = rect.Width();
    const int height = rect.Height();
    if (width <= 0 || height <= 0)
    {
        return;
    }
    if (displayContext.width != width || displayContext.height != height || displayBits.empty())
    {
        displayContext.structSize = sizeof(VlDisplayContext);
        displayContext.width = width;
        displayContext.height = height;
        // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and get 16.
        displayContext.rowBytes = (3 * width + 3) / 4 * 4;
        displayBits.assign(std::size_t(displayContext.rowBytes) * std::size_t(height), 0);
        // Set again after assign, which may have moved the storage.
        displayContext.bits = displayBits.data();
    }
    const ImageFormat& format = image->format;
    PSPixelMap map{};
    map.version = 0;
    map.bounds = VlRect32{0, 0, height, width};
    switch (format.colorModel)
    {
    case ColorModel::CMYK:
        map.imageMode = vlModeCMYK;
        break;
    case ColorModel::Lab:
        map.imageMode = vlModeLab;
        break;
    case ColorModel::Gray:
        map.imageMode = vlModeGrayScale;
        break;
    case ColorModel::Duotone:
        map.imageMode = vlModeDuotone;
        break;
    default:
        map.imageMode = vlModeRGB;
        break;
    }
    map.rowBytes = image->buffer.rowBytes;
    map.colBytes = format.totalChannels;
    map.planeBytes = 1;
    map.baseAddr = image->buffer.data;
    const VlRect32 source{0, 0, height, width};
    // A host that draws nothing leaves the image as it is, rather than passing off the context's old contents
    // as corrected pixels.
    if (gFilterRecord->displayPixels(&map, &source, 0, 0, &displayContext) != 0)
    {
        return;
    }
    // Where the samples sit in a pixel: with alpha first, alpha is 0 and the colours start at 1;
    // with alpha last in an RGB pixel, the colours start at 0 and alpha is 3.
    const int first = format.hasAlpha && format.alphaLast == 0 ? 1 : 0;
    const int colours = std::min(format.colorChannels, 3);
    const int alpha = format.alphaLast == 0 ? 0 : format.colorChannels;
    for (int y = 0; y < height; ++y)
    {
        const std::uint8_t* row = displayBits.data() + std::size_t(y) * std::size_t(displayContext.rowBytes);
        unsigned char* pixel = image->buffer.RowAddress(rect.top + y);
        UInt8* out = outputARGB != nullptr ? outputARGB + std::size_t(y) * std::size_t(width) * 4 : nullptr;
        for (int x = 0; x < width; ++x, pixel += image->buffer.pixelBytes)
        {
            const std::uint8_t blue = row[3 * x];
            const std::uint8_t green = row[3 * x + 1];
            const std::uint8_t red = row[3 * x + 2];
            if (out != nullptr)
            {
                // Blue first, then green, red and alpha, which a little-endian reader of out32
                // sees as 0xAARRGGBB.
                out[4 * x] = blue;
                out[4 * x + 1] = green;
                out[4 * x + 2] = red;
                out[4 * x + 3] = format.hasAlpha ? pixel[alpha] : 255;
                continue;
            }
            // A grey image has one colour sample: it takes red (the host drew grey as equal components).
            const std::uint8_t rgb[3] = {red, green, blue};
            for (int c = 0; c < colours; ++c)
            {
                pixel[first + c] = rgb[c];
            }
        }
    }
}

QString PhotoshopHostAdapter::GetModuleFolder()
{
    VlResult result;
    QDir dir;
    GetModuleDirectory(result, moduleHandle, dir);
    if (!result.IsSuccess())
    {
        ShowLastErrorBox();
        return QString();
    }
    return dir.absolutePath();
}

QString PhotoshopHostAdapter::GetInstallFolder()
{
    return GetModuleFolder();
}

int PhotoshopHostAdapter::GetBytesPerChannel()
{
    return RecordBytesPerChannel();
}

VlRect PhotoshopHostAdapter::GetDocumentRect()
{
    return RecordDocumentRect();
}

QString PhotoshopHostAdapter::GetDocumentName()
{
    return documentName;
}

VlRect PhotoshopHostAdapter::GetImageRect()
{
    return RecordImageRect();
}

VlRect PhotoshopHostAdapter::GetSelectionRect()
{
    return RecordSelectionRect();
}

bool PhotoshopHostAdapter::HasMask()
{
    return gGlobals != nullptr && gGlobals->mask != nullptr;
}

// Performs one read cycle and hands copy a view of the host's memory. rect is in coordinates
// divided by factor, as PlanScaledRead makes them. An empty rectangle succeeds without a request;
// one that RequestFits refuses fails before the request is written.
template <typename Copy>
void PhotoshopHostAdapter::ReadHost(VlResult& result, const VlRect& rect, int factor, Copy&& copy)
{
    // Nothing to fetch for an empty rectangle (nor one turned over, which no host is handed).
    if (rect.IsEmpty())
    {
        result = VlResult::Success;
        return;
    }
    if (!RequestFits(rect))
    {
        result = VlResult::Failure;
        return;
    }
    ResetRequestRects();
    gFilterRecord->inLoPlane = 0;
    gFilterRecord->inHiPlane = static_cast<int16_t>(RecordInputPlaneCount() - 1);
    // A 16.16 fixed-point number: factor 4 becomes 262144. kMaxFactor is the limit because 0x8000
    // would reach the sign bit.
    gFilterRecord->inputRate = factor << 16;
    SetRecordInRect(rect);
    if (!AdvanceRequests(result))
    {
        return;
    }
    // What the host wrote back, inside the request: at least the part of it inside the image.
    VlResult delivered;
    const std::unique_ptr<VlImageBuffer> view =
        HostView(delivered, rect, RecordInRect(), gFilterRecord->inData, gFilterRecord->inRowBytes,
                 RecordBytesPerChannel(), RecordInputPlaneCount(), ReducedImageRect(factor));
    // The copy has to finish before the second advance, after which the host may reuse its memory.
    // Without a view, delivered carries the reason.
    const VlResult copied = view ? copy(*view) : delivered;
    // The request is cleared first, so that the advance that follows releases the buffer instead
    // of fetching again.
    ResetRequestRects();
    const std::int32_t released = CallAdvanceState();
    // An error from the release outweighs the outcome of the copy, so a read whose pixels arrived
    // can still fail.
    result = released != 0 ? VlResult(released) : copied;
}

void PhotoshopHostAdapter::ReadHostRegion(VlResult& result, VlImageBuffer& destination, int factor)
{
    ReadHost(result, destination.rect, factor,
             [&](const VlImageBuffer& view) -> VlResult
             {
                 // Pixels of another size would be read or written past a row.
                 if (view.pixelBytes != destination.pixelBytes)
                 {
                     return VlResult::Failure;
                 }
                 destination.CopyRect(destination.rect, view);
                 return VlResult::Success;
             });
}

// Delivers 8-bit samples from a document of one or two bytes per channel; another depth, or a
// different number of channels, fails without writing to destination.
void PhotoshopHostAdapter::ReadHostRegion8(VlResult& result, Image<unsigned char>& destination, int factor)
{
    VlImageBuffer& target = destination.buffer;
    ReadHost(result, target.rect, factor,
             [&](const VlImageBuffer& view) -> VlResult
             {
                 if (view.channels != target.channels)
                 {
                     return VlResult::Failure;
                 }
                 if (view.bytesPerChannel == 1)
                 {
                     target.CopyRect(target.rect, view);
                     return VlResult::Success;
                 }
                 if (view.bytesPerChannel != 2)
                 {
                     return VlResult::Failure;
                 }
                 const Image<unsigned short> deep(destination.format, view.data, view.rowBytes, view.rect);
                 Convert16To8(deep, destination);
                 return VlResult::Success;
             });
}

void PhotoshopHostAdapter::GetSourcePixels(VlResult& result, VlImageBuffer& buffer)
{
    ReadHostRegion(result, buffer, 1);
}

// Mirrors ReadHost for output: the first advance obtains the host's buffer for the rectangle, the
// pixels are copied in, and the second advance hands them over. Pixels of another size fail, yet
// the second advance still runs so that the request is closed.
void PhotoshopHostAdapter::PutResultPixels(VlResult& result, const VlImageBuffer& buffer)
{
    if (buffer.rect.IsEmpty())
    {
        result = VlResult::Success;
        return;
    }
    if (!RequestFits(buffer.rect))
    {
        result = VlResult::Failure;
        return;
    }
    ResetRequestRects();
    gFilterRecord->outLoPlane = 0;
    gFilterRecord->outHiPlane = static_cast<int16_t>(RecordOutputPlaneCount() - 1);
    SetRecordOutRect(buffer.rect);
    if (!AdvanceRequests(result))
    {
        return;
    }
    VlResult copied;
    const std::unique_ptr<VlImageBuffer> view =
        HostView(copied, buffer.rect, RecordOutRect(), gFilterRecord->outData, gFilterRecord->outRowBytes,
                 RecordBytesPerChannel(), RecordOutputPlaneCount(), RecordImageRect());
    if (view && view->pixelBytes != buffer.pixelBytes)
    {
        copied = VlResult::Failure;
    }
    else if (view)
    {
        view->CopyRect(buffer.rect, buffer);
    }
    ResetRequestRects();
    const std::int32_t released = CallAdvanceState();
    result = released != 0 ? VlResult(released) : copied;
}

// Gives coverage at the depth of buffer. With no mask every sample is full, 255 or 32768. With
// one, equal depths are copied within area and 16 bits are brought down to 8; a 16-bit buffer over
// an 8-bit mask fails, as does a float buffer.
void PhotoshopHostAdapter::GetMask(VlResult& result, const VlRect& area, VlImageBuffer& buffer)
{
    const int b = buffer.bytesPerChannel;
    const VlImageBuffer* mask = gGlobals != nullptr ? gGlobals->mask : nullptr;
    if (mask == nullptr)
    {
        if (b != 1 && b != 2)
        {
            result = VlResult::Failure;
            return;
        }
        if (b == 1)
        {
            FillSamples<unsigned char>(buffer, MaskSample<unsigned char>::kFull);
        }
        else
        {
            FillSamples<unsigned short>(buffer, MaskSample<unsigned short>::kFull);
        }
        result = VlResult::Success;
        return;
    }
    const int h = mask->bytesPerChannel;
    if (buffer.channels != 1)
    {
        result = VlResult::Failure;
        return;
    }
    if (b == h && (b == 1 || b == 2))
    {
        buffer.CopyRect(area, *mask);
        result = VlResult::Success;
        return;
    }
    if (b == 1 && h == 2)
    {
        const Image<unsigned short> from(ImageFormat::Plane(), mask->data, mask->rowBytes, mask->rect);
        // Stands over the caller's memory, so converting into it fills buffer.
        Image<unsigned char> to(ImageFormat::Plane(), buffer.data, buffer.rowBytes, buffer.rect);
        Convert16To8(from, to);
        result = VlResult::Success;
        return;
    }
    result = VlResult::Failure;
}

void PhotoshopHostAdapter::GetScaledSource(VlResult& result, VlImageBuffer& buffer, const int size[2], int)
{
    const ImageFormat format = RecordImageFormat();
    // The preview's buffer holds 8-bit samples of the document's format, at every document depth.
    if (buffer.bytesPerChannel != 1 || buffer.channels != format.totalChannels)
    {
        result = VlResult::Failure;
        return;
    }
    Image<unsigned char> target(format, buffer.data, buffer.rowBytes, buffer.rect);
    const VlRect full(0, 0, size[0], size[1]);
    // At the image's own size no resampling is needed, and buffer.rect already is in image
    // coordinates.
    if (full == GetImageRect())
    {
        ReadHostRegion8(result, target, 1);
        return;
    }
    const ScaledRead plan = PlanScaledRead(GetDocumentRect(), buffer.rect, size[0], size[1]);
    const int bytes = RecordBytesPerChannel();
    // Made at the document's depth, because ReadHostRegion refuses pixels of another size.
    VlImageBuffer read(plan.needed, bytes, format.totalChannels);
    ReadHostRegion(result, read, plan.factor);
    if (!result.IsSuccess())
    {
        return;
    }
    // A failed resample leaves the destination as it was: its failure is the answer, not the pixels.
    if (bytes == 1)
    {
        // plan.reduced and full are the same picture at two scales, which fixes the mapping; read
        // and buffer hold only the parts of them in use.
        ResizeImage(result, &buffer, &read, 1, format, plan.reduced, full, ScaleMethod::Triangle,
                    QThread::idealThreadCount());
        return;
    }
    // Resampled at the document's depth, then brought to 8 bits.
    VlImageBuffer deep(buffer.rect, bytes, format.totalChannels);
    ResizeImage(result, &deep, &read, bytes, format, plan.reduced, full, ScaleMethod::Triangle,
                QThread::idealThreadCount());
    if (result.IsSuccess())
    {
        Convert16To8(Image<unsigned short>(format, deep.data, deep.rowBytes, deep.rect), target);
    }
}

// Prefers an 8-bit pyramid level, which spares a host round trip for each preview. When there are
// no levels or none is offered, it reads what the plan needs from the host; either way the
// resampler finishes the job.
void PhotoshopHostAdapter::GetPreviewSource(VlResult& result, Image<unsigned char>& image, const int size[2], int)
{
    if (image.Rect().IsEmpty())
    {
        result = VlResult::Success;
        return;
    }
    const VlRect target(0, 0, size[0], size[1]);
    std::shared_ptr<Image<unsigned char>> source;
    VlRect sourceFull;
    if (!pyramid.levels.empty())
    {
        pyramid.GetLevelFor(source, target);
    }
    if (source)
    {
        // sourceFull has to describe the whole picture at the source's scale: a level is whole,
        // whereas the host read holds just plan.needed out of plan.reduced.
        sourceFull = source->Rect();
    }
    else
    {
        const ScaledRead plan = PlanScaledRead(GetDocumentRect(), image.Rect(), size[0], size[1]);
        ImageFormat format = RecordImageFormat();
        source = std::make_shared<Image<unsigned char>>(format, plan.needed);
        ReadHostRegion8(result, *source, plan.factor);
        if (!result.IsSuccess())
        {
            return;
        }
        sourceFull = plan.reduced;
    }
    const auto view = std::make_shared<Image<unsigned char>>(image, image.Rect());
    ResizeImageRegion(result, view, source, sourceFull, target);
}

// Scales the selection's coverage to size. It uses the pyramid's mask level once every level is
// ready, and otherwise reads the mask and scales it within its own rectangle.
void PhotoshopHostAdapter::GetScaledMask(VlResult& result, SingleChannelImage<unsigned char>& mask,
                                         const int size[2])
{
    const VlRect r = mask.Rect();
    if (r.IsEmpty())
    {
        result = VlResult::Success;
        return;
    }
    for (int y = r.top; y < r.bottom; ++y)
    {
        // Cleared first, since the copies below may cover only part of mask; what lies outside the
        // selection must read as not covered.
        std::memset(mask.buffer.RowAddress(y), 0, std::size_t(r.Width()) * std::size_t(mask.buffer.pixelBytes));
    }
    const VlRect full(0, 0, size[0], size[1]);
    // A pyramid whose levels are not all ready is passed over, and the mask is then read afresh.
    if (pyramid.readyLevels > 0 && pyramid.readyLevels == int(pyramid.levels.size()) && !pyramid.maskLevels.empty())
    {
        std::shared_ptr<Image<unsigned char>> level;
        pyramid.GetMaskLevelFor(level, full);
        if (level)
        {
            const auto scaled = std::make_shared<Image<unsigned char>>(level->format, full);
            ResizeImageRegion(result, scaled, level, level->Rect(), full);
            if (result.IsSuccess())
            {
                mask.buffer.CopyRect(scaled->Rect(), scaled->buffer);
            }
            return;
        }
    }
    const VlRect selection = GetSelectionRect();
    SingleChannelImage<unsigned char> selected(ImageFormat::Plane(), selection);
    GetMask(result, selection, selected.buffer);
    if (!result.IsSuccess())
    {
        return;
    }
    const VlRect image = GetImageRect();
    // An image 2000 wide shown at 500 gives 0.25, so a selection of (400, 200, 1200, 1000) becomes
    // (100, 50, 300, 250). The one factor, taken from the widths, serves both axes. An image
    // without width gives 0 instead of a division by zero.
    const double scale = image.Width() > 0 ? double(size[0]) / image.Width() : 0.0;
    const VlRect scaled = selection.Scaled(scale).Intersection(full);
    // A scaled selection less than 10 pixels wide or high is not drawn: the mask stays all zero
    // and the result is still Success.
    if (scaled.Width() > 9 && scaled.Height() > 9)
    {
        Image<unsigned char> resized(ImageFormat::Plane(), scaled);
        ImageResize::ScaleRegion(resized, selected, image, full, ScaleMethod::Triangle);
        mask.buffer.CopyRect(resized.Rect(), resized.buffer);
    }
    result = VlResult::Success;
}

bool PhotoshopHostAdapter::TestAbort()
{
    return gFilterRecord != nullptr && VL_HAS_PROC(gFilterRecord, abortProc) &&
           gFilterRecord->abortProc() != 0;
}

void PhotoshopHostAdapter::UpdateProgress(double fraction)
{
    if (gFilterRecord != nullptr && VL_HAS_PROC(gFilterRecord, progressProc))
    {
        // Counts in thousandths, cut to a whole number: 0.25 becomes 250 of 1000.
        gFilterRecord->progressProc(static_cast<std::int32_t>(fraction * 1000.0), 1000);
    }
}

ImageFormat PhotoshopHostAdapter::GetImageFormat()
{
    return RecordImageFormat();
}

WId PhotoshopHostAdapter::GetParentWindowHandle()
{
    return static_cast<WId>(RecordHostWindow());
}

// Made on the first call with a host window and reused afterwards. The adapter keeps ownership, so
// the caller must not delete it; null while no host window is known.
QWidget* PhotoshopHostAdapter::GetParentWidget()
{
    const WId window = GetParentWindowHandle();
    if (window == 0 || parentWidget)
    {
        return parentWidget.get();
    }
    // A hidden widget whose window stands in front of the host's: the filter's dialogs and boxes parented to it
    // stay above the host window.
    parentWidget = std::make_unique<QWidget>(nullptr, Qt::WindowFlags());
    // Called for its side effect: it creates the native window, without which windowHandle below
    // would be null.
    parentWidget->winId();
    if (QWindow* host = QWindow::fromWinId(window))
    {
        // Qt accepts only a top-level window as transient parent.
        host->setParent(nullptr);
        hostWindow.reset(host);
        if (QWindow* own = parentWidget->windowHandle())
        {
            own->setTransientParent(host);
        }
        new HostWindowTransience(parentWidget.get(), host);
    }
    return parentWidget.get();
}

// Shows the host's picker starting at color and returns the choice. model and color are both input
// and output, and are written only at the end, so a cancelled or failed call leaves them as they
// were.
void PhotoshopHostAdapter::PickColor(VlResult& result, int& model, short color[4])
{
    ColorServicesInfo info{};
    info.infoSize = sizeof(ColorServicesInfo);
    info.selector = vlColorChooseColor;
    info.sourceSpace = static_cast<std::int16_t>(ColorModelToHostSpace(model));
    info.resultSpace = vlSpaceChosenByUser;
    std::copy(color, color + 4, info.colorComponents);
    info.selectorParameter.pickerPrompt = nullptr;
    // Any error from the picker counts as a cancel, not as a failure.
    if (CallColorServices(info) != 0)
    {
        result = VlResult::Cancelled;
        return;
    }
    int space = info.resultSpace;
    // These four spaces are converted to RGB by a second call; others go to HostSpaceToColorModel
    // as they are.
    if (space == vlSpaceHSB || space == vlSpaceLab || space == vlSpaceHSL || space == vlSpaceXYZ)
    {
        ColorServicesInfo convert{};
        convert.infoSize = sizeof(ColorServicesInfo);
        convert.selector = vlColorConvertColor;
        convert.sourceSpace = static_cast<std::int16_t>(space);
        convert.resultSpace = vlSpaceRGB;
        std::copy(info.colorComponents, info.colorComponents + 4, convert.colorComponents);
        convert.selectorParameter.specialColorID = 0;
        if (CallColorServices(convert) != 0)
        {
            result = VlResult::Failure;
            return;
        }
        std::copy(convert.colorComponents, convert.colorComponents + 4, info.colorComponents);
        space = vlSpaceRGB;
    }
    model = HostSpaceToColorModel(space);
    std::copy(info.colorComponents, info.colorComponents + 4, color);
    result = VlResult::Success;
}

void PhotoshopHostAdapter::GetForegroundColor(VlResult& result, VlColor& color)
{
    std::int16_t rgb[3] = {0, 0, 0};
    RecordForegroundRGB(rgb[0], rgb[1], rgb[2]);
    color = VlColor(static_cast<unsigned char>(rgb[0]), static_cast<unsigned char>(rgb[1]),
                    static_cast<unsigned char>(rgb[2]));
    result = VlResult::Success;
}

void PhotoshopHostAdapter::GetBackgroundColor(VlResult& result, VlColor& color)
{
    std::int16_t rgb[3] = {0, 0, 0};
    RecordBackgroundRGB(rgb[0], rgb[1], rgb[2]);
    color = VlColor(static_cast<unsigned char>(rgb[0]), static_cast<unsigned char>(rgb[1]),
                    static_cast<unsigned char>(rgb[2]));
    result = VlResult::Success;
}

bool PhotoshopHostAdapter::CanOutputOnNewLayer()
{
    // The leading colons pick the free function; without them the method would call itself.
    return ::CanOutputOnNewLayer();
}

bool PhotoshopHostAdapter::IsMaskFromTransparency()
{
    return gGlobals != nullptr && gGlobals->maskFromTransparency;
}

bool PhotoshopHostAdapter::IsRunFromStratic()
{
    return gGlobals != nullptr && gGlobals->runFromStratic;
}

bool PhotoshopHostAdapter::HasScriptParameters()
{
    return hasScriptParameters;
}

// This host offers a single image, so the count is 1, the index 0, and AdvanceToNextImage has
// nothing to do.
bool PhotoshopHostAdapter::HasMultipleImages()
{
    return false;
}

int PhotoshopHostAdapter::GetImageCount()
{
    return 1;
}

int PhotoshopHostAdapter::GetCurrentImageIndex()
{
    return 0;
}

bool PhotoshopHostAdapter::AdvanceToNextImage(bool)
{
    return true;
}

bool PhotoshopHostAdapter::IsPluginHost()
{
    return true;
}

void PhotoshopHostAdapter::SetImageParameters(const ParameterMap&)
{
}

bool PhotoshopHostAdapter::IsStandaloneHost()
{
    return false;
}

bool PhotoshopHostAdapter::HasSelection()
{
    return RecordHasSelection();
}

void* PhotoshopHostAdapter::GetModuleInstance()
{
    return moduleHandle;
}

// Connected before the build, so the receiver cannot miss a level announced while it runs.
void PhotoshopHostAdapter::ConnectPyramidReceiver(QObject* receiver)
{
    ConnectPyramidReceiverSlot(&pyramid, receiver);
    BuildImagePyramid();
}

// Makes a full-size 8-bit copy of the image and, if there is one, of the mask, and builds the
// levels from them. A mask that cannot be read drops the whole pyramid, image included.
void PhotoshopHostAdapter::BuildImagePyramid()
{
    // Every failure leaves the pyramid unbuilt: the preview then reads from the host.
    try
    {
        const VlRect imageRect = GetImageRect();
        // The full-size copy may be too large to allocate; the exception then ends in the catch
        // below.
        const auto source = std::make_shared<Image<unsigned char>>(GetImageFormat(), imageRect);
        VlResult result;
        ReadHostRegion8(result, *source, 1);
        if (!result.IsSuccess())
        {
            return;
        }
        std::shared_ptr<Image<unsigned char>> mask;
        if (HasMask())
        {
            mask = std::make_shared<Image<unsigned char>>(ImageFormat::Plane(), GetSelectionRect());
            GetMask(result, mask->Rect(), mask->buffer);
            if (!result.IsSuccess())
            {
                return;
            }
        }
        pyramid.Build(result, source, mask);
    }
    catch (...)
    {
    }
}

// Also run by the destructor; afterwards previews are read from the host until the pyramid is
// built again.
void PhotoshopHostAdapter::DestroyImagePyramid()
{
    pyramid.Clear();
}
