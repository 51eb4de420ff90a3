#include "plugin/ReadSelectionMask.h"

#include "plugin/FilterRecordAccess.h"
#include "plugin/MaskSamples.h"
#include "plugin/PluginMain.h"

#include <memory>
#include <new>

namespace
{
// The transparency route at one depth: the mask is the plane over its covered bounds; a layer transparent
// everywhere gives full coverage over the filter rectangle instead.
template <typename T>
void MaskFromPlane(VlResult& result, VlImageBuffer*& mask, const VlImageBuffer& plane,
                   bool& maskFromTransparency, bool& maskIsFull)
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
    mask->CopyRect(bounds, plane);
    maskIsFull = MaskIsFull<T>(*mask);
    result = VlResult::Success;
}

// The host-mask route at one depth: the 8-bit host mask converted over rect. The host delivered all of rect
// that lies inside the image (ReadHostMask); samples outside the image stay uncovered.
template <typename T>
void MaskFromHost(VlResult& result, VlImageBuffer*& mask, const VlImageBuffer& hostMask, const VlRect& rect,
                  bool& maskIsFull)
{
    mask = new VlImageBuffer(rect, int(sizeof(T)), 1);
    FillSamples<T>(*mask, T(0));
    CopyMaskSamples<T>(hostMask, *mask);
    maskIsFull = MaskIsFull<T>(*mask);
    result = VlResult::Success;
}

// Calls run.template operator()<T>() with the mask sample type of a channel of bytes; any other size fails.
template <typename Run>
void ForMaskDepth(VlResult& result, int bytes, Run&& run)
{
    switch (bytes)
    {
    case 1:
        run.template operator()<unsigned char>();
        break;
    case 2:
        run.template operator()<unsigned short>();
        break;
    case 4:
        run.template operator()<float>();
        break;
    default:
        result = VlResult::Failure;
        break;
    }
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
        ForMaskDepth(result, bytes,
                     [&]<typename T>()
                     { MaskFromPlane<T>(result, mask, *plane, maskFromTransparency, maskIsFull); });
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
        ForMaskDepth(result, bytes,
                     [&]<typename T>() { MaskFromHost<T>(result, mask, *hostMask, rect, maskIsFull); });
        return;
    }

    maskIsFull = true;
    mask = nullptr;
    result = VlResult::Success;
    ForMaskDepth(result, bytes,
                 [&]<typename T>() { FillMask<T>(result, mask, RecordFilterRect(), MaskSample<T>::kFull); });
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
