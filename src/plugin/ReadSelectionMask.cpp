#include "plugin/ReadSelectionMask.h"

#include "plugin/FilterRecordAccess.h"
#include "plugin/MaskSamples.h"
#include "plugin/PluginMain.h"

#include <cstring>
#include <memory>
#include <new>

namespace
{
// The transparency route at one depth: the mask is the plane over its covered bounds; a layer transparent
// everywhere gives full coverage over the filter rectangle instead.
template <typename T>
void MaskFromPlane(VlResult& result, VlImageBuffer*& mask, const VlImageBuffer& plane, bool& maskFromTransparency,
                   bool& maskIsFull)
{
    const VlRect bounds = MaskBounds<T>(plane);
    if (bounds.IsEmpty())
    {
        maskFromTransparency = false;
        maskIsFull = true;
        FillMask<T>(result, mask, RecordFilterRect(), MaskSample<T>::kFull);
        return;
    }
    mask = new VlImageBuffer(bounds, int(sizeof(T)), 1);
    const std::size_t bytes = std::size_t(bounds.Width()) * sizeof(T);
    for (int y = bounds.top; y < bounds.bottom; ++y)
    {
        std::memcpy(mask->RowAddress(y), plane.PixelAddress(bounds.left, y), bytes);
    }
    maskIsFull = MaskIsFull<T>(*mask);
    result = VlResult::Success;
}

// The host-mask route at one depth: the 8-bit host mask converted over rect. Samples the host did not deliver
// (a host that clipped the request) stay uncovered.
template <typename T>
void MaskFromHost(VlResult& result, VlImageBuffer*& mask, const VlImageBuffer& hostMask, const VlRect& rect,
                  bool& maskIsFull)
{
    mask = new VlImageBuffer(rect, int(sizeof(T)), 1);
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        std::memset(mask->RowAddress(y), 0, std::size_t(rect.Width()) * sizeof(T));
    }
    CopyMaskSamples<T>(hostMask, *mask);
    maskIsFull = MaskIsFull<T>(*mask);
    result = VlResult::Success;
}

void ReadMask(VlResult& result, VlImageBuffer*& mask, bool wantsTransparencyMask, bool& maskFromTransparency,
              bool& maskIsFull)
{
    ResetRequestRects();
    maskFromTransparency = false;
    const int bytes = RecordBytesPerChannel();
    const int filterCase = gFilterRecord->filterCase;

    if ((filterCase == vlFilterCaseEditableTransparencyNoSelection ||
         filterCase == vlFilterCaseProtectedTransparencyNoSelection) &&
        wantsTransparencyMask)
    {
        maskFromTransparency = true;
        VlImageBuffer* raw = nullptr;
        ReadTransparencyPlane(result, raw, RecordImageRect());
        const std::unique_ptr<VlImageBuffer> plane(raw);
        if (!result.IsSuccess())
        {
            return;
        }
        switch (bytes)
        {
        case 1:
            MaskFromPlane<unsigned char>(result, mask, *plane, maskFromTransparency, maskIsFull);
            break;
        case 2:
            MaskFromPlane<unsigned short>(result, mask, *plane, maskFromTransparency, maskIsFull);
            break;
        case 4:
            MaskFromPlane<float>(result, mask, *plane, maskFromTransparency, maskIsFull);
            break;
        default:
            result = VlResult::Failure;
            break;
        }
        return;
    }

    if (gFilterRecord->haveMask)
    {
        VlImageBuffer* raw = nullptr;
        ReadHostMask(result, raw, RecordFilterRect());
        const std::unique_ptr<VlImageBuffer> hostMask(raw);
        if (!result.IsSuccess())
        {
            return;
        }
        VlRect rect = RecordFilterRect();
        if (rect == RecordImageRect())
        {
            rect = MaskBounds<unsigned char>(*hostMask);
        }
        switch (bytes)
        {
        case 1:
            MaskFromHost<unsigned char>(result, mask, *hostMask, rect, maskIsFull);
            break;
        case 2:
            MaskFromHost<unsigned short>(result, mask, *hostMask, rect, maskIsFull);
            break;
        case 4:
            MaskFromHost<float>(result, mask, *hostMask, rect, maskIsFull);
            break;
        default:
            result = VlResult::Failure;
            break;
        }
        return;
    }

    maskIsFull = true;
    mask = nullptr;
    result = VlResult::Success;
    switch (bytes)
    {
    case 1:
        FillMask<unsigned char>(result, mask, RecordFilterRect(), 255);
        break;
    case 2:
        FillMask<unsigned short>(result, mask, RecordFilterRect(), 32768);
        break;
    case 4:
        FillMask<float>(result, mask, RecordFilterRect(), 1.0f);
        break;
    default:
        result = VlResult::Failure;
        break;
    }
}
} // namespace

void ReadSelectionMask(VlResult& result, VlImageBuffer*& mask, bool wantsTransparencyMask,
                       bool& maskFromTransparency, bool& maskIsFull)
{
    mask = nullptr;
    try
    {
        ReadMask(result, mask, wantsTransparencyMask, maskFromTransparency, maskIsFull);
    }
    catch (const std::bad_alloc&)
    {
        delete mask;
        mask = nullptr;
        result = VlResult::OutOfMemory;
    }
}
