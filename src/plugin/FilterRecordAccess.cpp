/*
 * Stands between the plug-in and the host's filter record, gFilterRecord, which the functions here
 * share. It reads and writes the record's rectangles in their 16-bit or 32-bit form and derives
 * the pixel format from plane counts and image mode. To fetch pixels, a reader checks that the
 * rectangle fits, clears old requests, sets the new one, calls advanceState, checks what was
 * delivered and clears the request again. Colours are converted by the host where a probe shows
 * that it can, and by simple formulas elsewhere. RecordIsSound has to pass before the other
 * functions can rely on the record's fields.
 */
#include "plugin/FilterRecordAccess.h"

#include "plugin/FilterGlobals.h"
#include "plugin/PluginMain.h"

#include "image/ColorModel.h"
#include "image/VlImageBuffer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace
{
// 1.0 in 16.16 fixed point: one sample for each pixel, with no scaling.
constexpr VlFixed kRateOne = 0x10000;

VlRect FromRecord(const VlRect16& r)
{
    return VlRect(r.left, r.top, r.right, r.bottom);
}

VlRect FromRecord(const VlRect32& r)
{
    return VlRect(r.left, r.top, r.right, r.bottom);
}

VlRect FromSize(int h, int v)
{
    return VlRect(0, 0, h, v);
}

// The casts do not check the range: a coordinate of 40000 would wrap to a negative one.
// RequestFits is the test to make before a rectangle gets here.
void ToRecord(const VlRect& rect, VlRect16& small)
{
    small.top = static_cast<int16_t>(rect.top);
    small.left = static_cast<int16_t>(rect.left);
    small.bottom = static_cast<int16_t>(rect.bottom);
    small.right = static_cast<int16_t>(rect.right);
}

void ToRecord(const VlRect& rect, VlRect32& big)
{
    // The record orders its fields top, left, bottom, right, while VlRect is built from left, top,
    // right, bottom.
    big = VlRect32{rect.top, rect.left, rect.bottom, rect.right};
}

// Both forms of a rectangle field, read or written through whichever the host uses. Only a block that holds
// every 32-bit field is used (BigDocumentEnabled).
VlRect ReadRect(const VlRect16& small, const VlRect32 VlBigDocumentData::*big)
{
    // The member pointer names the 32-bit twin of the 16-bit field passed beside it. The two must
    // belong together, or the answer would change its meaning with the host.
    if (BigDocumentEnabled())
    {
        return FromRecord(gFilterRecord->bigDocumentData->*big);
    }
    return FromRecord(small);
}

void WriteRect(const VlRect& rect, VlRect16& small, VlRect32 VlBigDocumentData::*big)
{
    if (BigDocumentEnabled())
    {
        ToRecord(rect, gFilterRecord->bigDocumentData->*big);
    }
    else
    {
        ToRecord(rect, small);
    }
}

// Colour channels of a mode when the host gives no plane counts.
int ModeChannels(int mode, int planes)
{
    switch (mode)
    {
    case vlModeGrayScale:
    case vlModeDuotone:
        return 1;
    case vlModeCMYK:
        return 4;
    // Every plane counts as colour here, so HasTransparency never finds a spare plane in a
    // multichannel document without plane counts.
    case vlModeMultichannel:
        return planes;
    case vlModeGray16:
    case vlModeGray32:
    case vlModeDuotone16:
        // One-channel documents of more than 8 bits: counting 3 would read three samples a pixel from one
        // plane.
        return 1;
    case vlModeCMYK64:
        return 4;
    default:
        return 3;
    }
}

// The bits per channel of a mode this interface names; 0 for other modes, which keep any depth.
int ModeDepth(int mode)
{
    // DocumentIsSound accepts depths of 8, 16 and 32 only, so a mode of 1 bit is turned down
    // whatever depth the record gives.
    if (mode == vlModeBitmap)
    {
        return 1;
    }
    // This test and the next rely on the order of the mode constants: every mode between the two
    // bounds gets the same depth.
    if (mode >= vlModeGrayScale && mode <= vlModeLab)
    {
        return 8;
    }
    if (mode >= vlModeGray16 && mode <= vlModeDuotone16)
    {
        return 16;
    }
    return mode == vlModeRGB96 || mode == vlModeGray32 ? 32 : 0;
}

// The colour planes of a mode this interface names; 0 for multichannel and unnamed modes (any of 1 to 4).
int ModeColours(int mode)
{
    switch (mode)
    {
    case vlModeBitmap:
    case vlModeGrayScale:
    case vlModeDuotone:
    case vlModeGray16:
    case vlModeDuotone16:
    case vlModeGray32:
        return 1;
    case vlModeIndexedColor:
    case vlModeRGB:
    case vlModeHSL:
    case vlModeHSB:
    case vlModeLab:
    case vlModeRGB48:
    case vlModeLab48:
    case vlModeRGB96:
        return 3;
    case vlModeCMYK:
    case vlModeCMYK64:
        return 4;
    default:
        return 0;
    }
}

// The most colour samples a pixel of the engine holds (besides alpha).
constexpr int kMaxColours = 4;

// The plane counts of one side: none negative, transparency 0 or 1, and with all three 0 the record's planes
// hold the colours and at most one transparency plane.
bool PlaneCountsFit(int layer, int transparency, int nonLayer, int colours)
{
    if (layer < 0 || transparency < 0 || transparency > 1 || nonLayer < 0)
    {
        return false;
    }
    // Without any counts the record's planes must explain themselves: an RGB document passes with
    // 3 planes, or with 4 when one is transparency, and fails with 2 or 5.
    const int planes = gFilterRecord->planes;
    return layer + transparency + nonLayer != 0 || (planes >= colours && planes <= colours + 1);
}

// The document as the record describes it at "start" and "continue", read through the form of rectangles
// the call will use.
bool DocumentIsSound()
{
    // The record must be present and of full size; RecordIsSound makes sure of both before it
    // calls this.
    const FilterRecord& r = *gFilterRecord;
    // A depth of 0 is read as 8 bits, just as RecordBytesPerChannel does.
    const int depth = r.depth == 0 ? 8 : r.depth;
    const int modeDepth = ModeDepth(r.imageMode);
    if ((depth != 8 && depth != 16 && depth != 32) || (modeDepth != 0 && depth != modeDepth) || r.planes < 0)
    {
        return false;
    }
    // The channel count the rest of the plug-in will work with, so the check covers the fallback
    // for absent counts too. A multichannel document of 5 planes fails here, being over the limit
    // of 4.
    const int colours = RecordImageFormat().colorChannels;
    const int modeColours = ModeColours(r.imageMode);
    if (colours < 1 || colours > kMaxColours || (modeColours != 0 && colours != modeColours) ||
        !PlaneCountsFit(r.inLayerPlanes, r.inTransparencyMask, r.inNonLayerPlanes, colours) ||
        !PlaneCountsFit(r.outLayerPlanes, r.outTransparencyMask, r.outNonLayerPlanes, colours))
    {
        return false;
    }
    // Offered, not enabled: the switch may still be off at this point, but EnableBigDocument turns
    // it on wherever the block is offered.
    const bool big = BigDocumentOffered();
    const VlBigDocumentData* b = r.bigDocumentData;
    const VlRect image =
        big ? FromSize(b->imageSize32.h, b->imageSize32.v) : FromSize(r.imageSize.h, r.imageSize.v);
    const VlRect whole =
        big ? FromSize(b->wholeSize32.h, b->wholeSize32.v) : FromSize(r.wholeSize.h, r.wholeSize.v);
    const VlRect filter = big ? FromRecord(b->filterRect32) : FromRecord(r.filterRect);
    // The mask is sized by the filter rectangle, and every request lies inside the image.
    return image.right >= 0 && image.bottom >= 0 && whole.right >= 0 && whole.bottom >= 0 &&
           filter.left >= 0 && filter.top >= 0 && filter.left <= filter.right &&
           filter.top <= filter.bottom && filter.right <= image.right && filter.bottom <= image.bottom;
}

// The probe's findings: indexed RGB, Gray, CMYK.
bool probeDone = false;
// The first index is the source space, the second the target. The entries mean something only
// while probeDone is set.
bool probeTable[3][3] = {};

// The answer -1 marks a space outside the table, such as Lab or HSB; ProbeColorConversion reports
// it as not supported.
int ProbeIndex(int space)
{
    switch (space)
    {
    case vlSpaceRGB:
        return 0;
    case vlSpaceGray:
        return 1;
    case vlSpaceCMYK:
        return 2;
    default:
        return -1;
    }
}

std::int16_t Component(int v)
{
    return static_cast<std::int16_t>(v);
}
} // namespace

bool RecordIsSound(std::int16_t selector)
{
    // The size comes first, because a shorter record would end before fields that the later checks
    // read. Selectors other than start and continue need only this test.
    if (gFilterRecord == nullptr || gFilterRecord->structSize < sizeof(FilterRecord))
    {
        return false;
    }
    return (selector != vlSelectorStart && selector != vlSelectorContinue) || DocumentIsSound();
}

bool BigDocumentOffered()
{
    // The switch is the block's last field: a block that holds it holds every 32-bit field.
    return gFilterRecord != nullptr &&
           VL_HAS_FIELD(gFilterRecord->bigDocumentData, PluginUsing32BitCoordinates);
}

bool BigDocumentEnabled()
{
    return BigDocumentOffered() && gFilterRecord->bigDocumentData->PluginUsing32BitCoordinates != 0;
}

// From here on ReadRect and WriteRect use the 32-bit fields. Rectangles written earlier in the
// 16-bit form are not carried over.
void EnableBigDocument()
{
    if (BigDocumentOffered())
    {
        gFilterRecord->bigDocumentData->PluginUsing32BitCoordinates = 1;
    }
}

VlRect RecordImageRect()
{
    if (gFilterRecord == nullptr)
    {
        return VlRect();
    }
    if (BigDocumentEnabled())
    {
        const VlPoint32 size = gFilterRecord->bigDocumentData->imageSize32;
        return FromSize(size.h, size.v);
    }
    return FromSize(gFilterRecord->imageSize.h, gFilterRecord->imageSize.v);
}

VlRect RecordDocumentRect()
{
    if (gFilterRecord == nullptr)
    {
        return VlRect();
    }
    if (BigDocumentEnabled())
    {
        const VlPoint32 size = gFilterRecord->bigDocumentData->wholeSize32;
        return FromSize(size.h, size.v);
    }
    return FromSize(gFilterRecord->wholeSize.h, gFilterRecord->wholeSize.v);
}

VlRect RecordFilterRect()
{
    return gFilterRecord == nullptr ? VlRect()
                                    : ReadRect(gFilterRecord->filterRect, &VlBigDocumentData::filterRect32);
}

VlRect RecordSelectionRect()
{
    // Once the run holds a mask, its rectangle is the selection; until then the whole filter
    // rectangle stands in for it.
    if (gGlobals != nullptr && gGlobals->mask != nullptr)
    {
        return gGlobals->mask->rect;
    }
    return RecordFilterRect();
}

VlRect RecordInRect()
{
    return gFilterRecord == nullptr ? VlRect() : ReadRect(gFilterRecord->inRect, &VlBigDocumentData::inRect32);
}

VlRect RecordOutRect()
{
    return gFilterRecord == nullptr ? VlRect() : ReadRect(gFilterRecord->outRect, &VlBigDocumentData::outRect32);
}

VlRect RecordMaskRect()
{
    return gFilterRecord == nullptr ? VlRect()
                                    : ReadRect(gFilterRecord->maskRect, &VlBigDocumentData::maskRect32);
}

void SetRecordInRect(const VlRect& rect)
{
    if (gFilterRecord != nullptr)
    {
        WriteRect(rect, gFilterRecord->inRect, &VlBigDocumentData::inRect32);
    }
}

void SetRecordOutRect(const VlRect& rect)
{
    if (gFilterRecord != nullptr)
    {
        WriteRect(rect, gFilterRecord->outRect, &VlBigDocumentData::outRect32);
    }
}

void SetRecordMaskRect(const VlRect& rect)
{
    if (gFilterRecord != nullptr)
    {
        WriteRect(rect, gFilterRecord->maskRect, &VlBigDocumentData::maskRect32);
    }
}

// Brings the record back to asking for nothing, so that the next request does not drag along
// rectangles left over from the one before.
void ResetRequestRects()
{
    if (gFilterRecord == nullptr)
    {
        return;
    }
    const VlRect filter = RecordFilterRect();
    // Written field by field: an empty VlRect is all zero, and the mask request must stay at the corner.
    const VlRect16 empty16{};
    const VlRect32 empty32{};
    // The 16-bit input and output rectangles are cleared in both modes; the mask rectangle is
    // cleared only in the form in use.
    gFilterRecord->inRect = empty16;
    gFilterRecord->outRect = empty16;
    if (BigDocumentEnabled())
    {
        gFilterRecord->bigDocumentData->inRect32 = empty32;
        gFilterRecord->bigDocumentData->outRect32 = empty32;
        // Empty but placed at the filter's corner: a filter rectangle with left 10 and top 20
        // gives top 20, left 10, bottom 20, right 10.
        gFilterRecord->bigDocumentData->maskRect32 = VlRect32{filter.top, filter.left, filter.top, filter.left};
    }
    else
    {
        gFilterRecord->maskRect = VlRect16{static_cast<int16_t>(filter.top), static_cast<int16_t>(filter.left),
                                           static_cast<int16_t>(filter.top), static_cast<int16_t>(filter.left)};
    }
    gFilterRecord->inputRate = kRateOne;
    gFilterRecord->maskRate = kRateOne;
}

// Only fills in the request, one pixel of plane 0, and does not call advanceState. The reset has
// to come first, since it would wipe the rectangle set at the end.
void RequestFirstPixel()
{
    if (gFilterRecord == nullptr)
    {
        return;
    }
    ResetRequestRects();
    gFilterRecord->inLoPlane = 0;
    gFilterRecord->inHiPlane = 0;
    SetRecordInRect(VlRect(0, 0, 1, 1));
}

std::int32_t CallAdvanceState()
{
    // Without a record or the procedure the answer is -1, which AdvanceRequests handles like an
    // error from the host.
    if (gFilterRecord == nullptr || !VL_HAS_PROC(gFilterRecord, advanceState))
    {
        return -1;
    }
    return gFilterRecord->advanceState();
}

// Checks what the host delivered against what was asked for and builds a buffer for the part they
// share. The result is Success exactly when a buffer is returned.
std::unique_ptr<VlImageBuffer> HostView(VlResult& result, const VlRect& requested, const VlRect& delivered,
                                        void* data, std::int32_t rowBytes, int bytesPerChannel, int channels,
                                        const VlRect& available)
{
    // Set up front, so that every early return below reports a failure.
    result = VlResult::Failure;
    if (delivered.left > delivered.right || delivered.top > delivered.bottom)
    {
        return nullptr;
    }
    const VlRect part = delivered.Intersection(requested);
    // Less than the host has of the request: filling the rest with anything would pass it off as pixels.
    if (!requested.Intersection(available).IsInside(part))
    {
        return nullptr;
    }
    const std::int64_t pixelBytes = std::int64_t(bytesPerChannel) * channels;
    // Tested before the data pointer, so a host that delivers nothing for an empty part may leave
    // that pointer null.
    if (part.IsEmpty())
    {
        result = VlResult::Success;
        return std::make_unique<VlImageBuffer>(nullptr, 0, part, bytesPerChannel, channels);
    }
    // A row must hold every delivered pixel: 100 pixels of 3 channels with 2 bytes each need at
    // least 600 bytes. The product is formed in 64 bits so that wide rows cannot overflow it.
    if (data == nullptr || rowBytes <= 0 || rowBytes < delivered.Width64() * pixelBytes)
    {
        return nullptr;
    }
    // The data starts at the corner of the delivered rectangle, not of the requested one, so the
    // buffer is described as delivered first and then narrowed to the part.
    const VlImageBuffer whole(data, rowBytes, delivered, bytesPerChannel, channels);
    result = VlResult::Success;
    return std::make_unique<VlImageBuffer>(whole, part);
}

// With 32-bit coordinates every rectangle fits. With 16-bit ones a coordinate such as 40000 is
// refused here instead of wrapping in the record.
bool RequestFits(const VlRect& rect)
{
    if (BigDocumentEnabled())
    {
        return true;
    }
    const auto fits = [](int c) { return c >= INT16_MIN && c <= INT16_MAX; };
    return fits(rect.left) && fits(rect.top) && fits(rect.right) && fits(rect.bottom);
}

VlRect ReducedImageRect(int factor)
{
    const VlRect image = RecordImageRect();
    // The division rounds down, so pixels that do not fill a whole block are left out: a width of
    // 1001 at factor 4 gives 250.
    return factor <= 1 ? image : VlRect(0, 0, image.right / factor, image.bottom / factor);
}

// On failure the host's code becomes the result and the requests are cleared. On success they
// stay, because the caller still has to read the delivered rectangle; clearing them is then up to
// the caller.
bool AdvanceRequests(VlResult& result)
{
    const std::int32_t error = CallAdvanceState();
    if (error != 0)
    {
        result = VlResult(error);
        ResetRequestRects();
        return false;
    }
    return true;
}

// Fetches one plane of the input. The view is null after any failure, and after a success the
// caller owns it. The record must be set, as its fields are used without a test.
void ReadTransparencyPlane(VlResult& result, VlImageBuffer*& view, const VlRect& rect)
{
    view = nullptr;
    if (!RequestFits(rect))
    {
        result = VlResult::Failure;
        return;
    }
    ResetRequestRects();
    SetRecordInRect(rect);
    // The plane asked for is the last input plane: with 4 planes, index 3.
    const int plane = RecordInputPlaneCount() - 1;
    gFilterRecord->inLoPlane = gFilterRecord->inHiPlane = static_cast<int16_t>(plane);
    if (!AdvanceRequests(result))
    {
        return;
    }
    // HostView has to run before the requests are cleared, since the record's input rectangle now
    // tells what was delivered.
    view = HostView(result, rect, RecordInRect(), gFilterRecord->inData, gFilterRecord->inRowBytes,
                    RecordBytesPerChannel(), 1, RecordImageRect())
               .release();
    ResetRequestRects();
}

void ReadHostMask(VlResult& result, VlImageBuffer*& view, const VlRect& rect)
{
    view = nullptr;
    if (!RequestFits(rect))
    {
        result = VlResult::Failure;
        return;
    }
    // This empties the input and output rectangles, so the mask is all that the host is asked for.
    ResetRequestRects();
    SetRecordMaskRect(rect);
    if (!AdvanceRequests(result))
    {
        return;
    }
    // The host's mask has one byte a sample at every depth.
    view = HostView(result, rect, RecordMaskRect(), gFilterRecord->maskData, gFilterRecord->maskRowBytes, 1,
                    1, RecordImageRect())
               .release();
    ResetRequestRects();
}

namespace
{
int PlaneSum(int layer, int transparency, int nonLayer)
{
    return layer + transparency + nonLayer;
}
} // namespace

int RecordInputPlaneCount()
{
    if (gFilterRecord == nullptr)
    {
        return 0;
    }
    const FilterRecord& r = *gFilterRecord;
    const int sum = PlaneSum(r.inLayerPlanes, r.inTransparencyMask, r.inNonLayerPlanes);
    // A sum of 0 means the host fills in no plane counts; the record's overall number of planes is
    // used then.
    return sum != 0 ? sum : r.planes;
}

int RecordOutputPlaneCount()
{
    if (gFilterRecord == nullptr)
    {
        return 0;
    }
    const FilterRecord& r = *gFilterRecord;
    const int sum = PlaneSum(r.outLayerPlanes, r.outTransparencyMask, r.outNonLayerPlanes);
    return sum != 0 ? sum : r.planes;
}

int RecordBytesPerChannel()
{
    if (gFilterRecord == nullptr)
    {
        return 1;
    }
    const int depth = gFilterRecord->depth == 0 ? 8 : gFilterRecord->depth;
    // Depths of 8, 16 and 32 give 1, 2 and 4 bytes. DocumentIsSound lets no other depth through.
    return depth / 8;
}

namespace
{
bool HasTransparency(int layer, int transparency, int nonLayer)
{
    const FilterRecord& r = *gFilterRecord;
    // Counts from the host decide alone, even when they say there is no transparency; the guess
    // from the mode is made only without them.
    if (PlaneSum(layer, transparency, nonLayer) != 0)
    {
        return transparency == 1;
    }
    if (r.planes != 0)
    {
        // One plane more than the mode's colours is taken as transparency: 4 planes in RGB give 4
        // - 3 = 1, while 4 planes in CMYK give 0.
        return r.planes - ModeChannels(r.imageMode, r.planes) == 1;
    }
    return false;
}
} // namespace

bool InputHasTransparency()
{
    return gFilterRecord != nullptr && HasTransparency(gFilterRecord->inLayerPlanes,
                                                       gFilterRecord->inTransparencyMask,
                                                       gFilterRecord->inNonLayerPlanes);
}

bool OutputHasTransparency()
{
    return gFilterRecord != nullptr && HasTransparency(gFilterRecord->outLayerPlanes,
                                                       gFilterRecord->outTransparencyMask,
                                                       gFilterRecord->outNonLayerPlanes);
}

ImageFormat RecordImageFormat()
{
    ImageFormat format;
    if (gFilterRecord == nullptr)
    {
        return format;
    }
    const FilterRecord& r = *gFilterRecord;
    switch (r.imageMode)
    {
    case vlModeGrayScale:
    case vlModeGray16:
    case vlModeGray32:
        format.colorModel = ColorModel::Gray;
        break;
    case vlModeCMYK:
    case vlModeCMYK64:
        format.colorModel = ColorModel::CMYK;
        break;
    case vlModeDuotone:
    case vlModeDuotone16:
        format.colorModel = ColorModel::Duotone;
        break;
    case vlModeLab:
    case vlModeLab48:
        format.colorModel = ColorModel::Lab;
        break;
    // Indexed, multichannel and unnamed modes are all treated as RGB; only the channel count below
    // tells them apart.
    default:
        format.colorModel = ColorModel::RGB;
        break;
    }
    // Colours are counted on the input side, alpha on the output side. A layer with 3 input layer
    // planes and 1 output transparency plane comes out as 3 colours plus alpha, 4 channels in all.
    format.colorChannels = r.inLayerPlanes + r.inNonLayerPlanes;
    if (format.colorChannels == 0)
    {
        format.colorChannels = ModeChannels(r.imageMode, r.planes);
    }
    format.hasAlpha = OutputHasTransparency();
    format.alphaMode = 1;
    format.alphaLast = 1;
    format.totalChannels = format.colorChannels + (format.hasAlpha ? 1 : 0);
    return format;
}

bool RecordHasSelection()
{
    if (gFilterRecord == nullptr)
    {
        return false;
    }
    const int c = gFilterRecord->filterCase;
    return c == vlFilterCaseFlatImageWithSelection || c == vlFilterCaseEditableTransparencyWithSelection ||
           c == vlFilterCaseProtectedTransparencyWithSelection;
}

// Also false for a flat image without a selection, so this is not the opposite of
// RecordHasSelection.
bool RecordHasTransparencyWithoutSelection()
{
    if (gFilterRecord == nullptr)
    {
        return false;
    }
    const int c = gFilterRecord->filterCase;
    return c == vlFilterCaseEditableTransparencyNoSelection || c == vlFilterCaseProtectedTransparencyNoSelection;
}

bool HostProcsPresent()
{
    if (gFilterRecord == nullptr)
    {
        return false;
    }
    // A table that lacks a procedure the plug-in relies on counts as missing.
    const FilterRecord* r = gFilterRecord;
    // The procedure that reports a handle's size and the property procedures are not required
    // here; HostHandleSize and SetWatchCursor test for them on their own.
    return VL_HAS_PROC(r, abortProc) && VL_HAS_PROC(r, progressProc) && VL_HAS_PROC(r, displayPixels) &&
           VL_HAS_PROC(r, advanceState) && VL_HAS_PROC(r, colorServices) &&
           VL_HAS_PROC(r->handleProcs, newProc) && VL_HAS_PROC(r->handleProcs, disposeProc) &&
           VL_HAS_PROC(r->bufferProcs, allocateProc) && VL_HAS_PROC(r->bufferProcs, lockProc) &&
           VL_HAS_PROC(r->bufferProcs, unlockProc) && VL_HAS_PROC(r->bufferProcs, freeProc);
}

VlDescriptorParameters* RecordDescriptorParameters()
{
    if (gFilterRecord == nullptr || !VL_HAS_FIELD(gFilterRecord->descriptorParameters, descriptor))
    {
        return nullptr;
    }
    return gFilterRecord->descriptorParameters;
}

bool IsDialogWanted()
{
    const VlDescriptorParameters* parameters = RecordDescriptorParameters();
    // A host without descriptor parameters gets the dialog. With them, only the display setting of
    // playInfo asks for it.
    return parameters == nullptr || parameters->playInfo == vlPlayDisplay;
}

void SetWatchCursor(bool on)
{
    if (gFilterRecord == nullptr || !VL_HAS_PROC(gFilterRecord->propertyProcs, setPropertyProc))
    {
        return;
    }
    // The value is the reverse of the flag: 0 is passed for on and 1 for off. The outcome of the
    // call is not looked at.
    gFilterRecord->propertyProcs->setPropertyProc(VL_FOURCC('8', 'B', 'I', 'M'), VL_FOURCC('w', 't', 'c', 'h'), 0,
                                                  on ? 0 : 1, nullptr);
}

// Null when the host lacks the procedure, so callers must test the handle. It has to be given back
// through DisposeHostHandle, which uses the same set of procedures.
VlHandle NewHostHandle(std::int32_t size)
{
    if (gFilterRecord == nullptr || !VL_HAS_PROC(gFilterRecord->handleProcs, newProc))
    {
        return nullptr;
    }
    return gFilterRecord->handleProcs->newProc(size);
}

void DisposeHostHandle(VlHandle handle)
{
    if (gFilterRecord == nullptr || handle == nullptr || !VL_HAS_PROC(gFilterRecord->handleProcs, disposeProc))
    {
        return;
    }
    gFilterRecord->handleProcs->disposeProc(handle);
}

std::int32_t HostHandleSize(VlHandle handle)
{
    // The answer -1 stands for an unknown size, which keeps it apart from an empty handle of size
    // 0.
    if (gFilterRecord == nullptr || handle == nullptr || !VL_HAS_PROC(gFilterRecord->handleProcs, getSizeProc))
    {
        return -1;
    }
    return gFilterRecord->handleProcs->getSizeProc(handle);
}

std::uint64_t RecordHostWindow()
{
    if (gFilterRecord == nullptr || !VL_HAS_FIELD(gFilterRecord->platformData, hwnd))
    {
        return 0;
    }
    return gFilterRecord->platformData->hwnd;
}

void RecordForegroundRGB(std::int16_t& r, std::int16_t& g, std::int16_t& b)
{
    if (gFilterRecord == nullptr)
    {
        return;
    }
    // Keeps the high byte of a 16-bit component: 0x7F00 becomes 127. Without a record the caller's
    // values stay as they were, so callers should set them beforehand.
    r = static_cast<std::int16_t>(gFilterRecord->foreground.red >> 8);
    g = static_cast<std::int16_t>(gFilterRecord->foreground.green >> 8);
    b = static_cast<std::int16_t>(gFilterRecord->foreground.blue >> 8);
}

void RecordBackgroundRGB(std::int16_t& r, std::int16_t& g, std::int16_t& b)
{
    if (gFilterRecord == nullptr)
    {
        return;
    }
    r = static_cast<std::int16_t>(gFilterRecord->background.red >> 8);
    g = static_cast<std::int16_t>(gFilterRecord->background.green >> 8);
    b = static_cast<std::int16_t>(gFilterRecord->background.blue >> 8);
}

int HostSpaceToColorModel(int space)
{
    switch (space)
    {
    case vlSpaceRGB:
        return ColorModel::RGB;
    case vlSpaceHSB:
        return ColorModel::HSB;
    case vlSpaceCMYK:
        return ColorModel::CMYK;
    case vlSpaceLab:
        return ColorModel::Lab;
    case vlSpaceGray:
        return ColorModel::Gray;
    default:
        // A space without a counterpart is reported as unspecified, whereas the opposite direction
        // falls back to RGB.
        return ColorModel::Unspecified;
    }
}

int ColorModelToHostSpace(int model)
{
    switch (model)
    {
    case ColorModel::HSB:
        return vlSpaceHSB;
    case ColorModel::CMYK:
        return vlSpaceCMYK;
    case ColorModel::Lab:
        return vlSpaceLab;
    // Gray and duotone share one host space, so a duotone model sent there and back returns as
    // gray.
    case ColorModel::Gray:
    case ColorModel::Duotone:
        return vlSpaceGray;
    default:
        return vlSpaceRGB;
    }
}

std::int32_t CallColorServices(ColorServicesInfo& info)
{
    if (gFilterRecord == nullptr || !VL_HAS_PROC(gFilterRecord, colorServices))
    {
        return -1;
    }
    return gFilterRecord->colorServices(&info);
}

namespace
{
// Starts from a structure of zeros, so fields not set here hold no leftovers, and records its size
// for the host.
ColorServicesInfo ConvertInfo(int from, int to, const std::int16_t components[4])
{
    ColorServicesInfo info{};
    info.infoSize = sizeof(ColorServicesInfo);
    info.selector = vlColorConvertColor;
    info.sourceSpace = static_cast<std::int16_t>(from);
    info.resultSpace = static_cast<std::int16_t>(to);
    std::copy(components, components + 4, info.colorComponents);
    info.selectorParameter.specialColorID = 0;
    return info;
}
} // namespace

// The first call tries all nine pairs of RGB, gray and CMYK; later calls only look up the table.
// The findings hold until ForgetColorConversionProbe is called, even if the record changes
// meanwhile.
bool ProbeColorConversion(int from, int to)
{
    if (!probeDone)
    {
        probeDone = true;
        const int spaces[3] = {vlSpaceRGB, vlSpaceGray, vlSpaceCMYK};
        // Any colour would do: only the host's return code counts, and the converted values are
        // dropped.
        const std::int16_t test[4] = {50, 100, 150, 200};
        const bool haveServices = gFilterRecord != nullptr && VL_HAS_PROC(gFilterRecord, colorServices);
        for (int target = 0; target < 3; ++target)
        {
            for (int source = 0; source < 3; ++source)
            {
                bool supported = false;
                // Without colour services every pair is stored as unsupported, and that answer is
                // kept like any other.
                if (haveServices)
                {
                    ColorServicesInfo info = ConvertInfo(spaces[source], spaces[target], test);
                    supported = gFilterRecord->colorServices(&info) == 0;
                }
                probeTable[source][target] = supported;
            }
        }
    }
    const int source = ProbeIndex(from);
    const int target = ProbeIndex(to);
    return source >= 0 && target >= 0 && probeTable[source][target];
}

void ForgetColorConversionProbe()
{
    // Clearing the flag is enough, because the next probe overwrites every entry of the table.
    probeDone = false;
}

// Tries the host first and falls back to formulas only for pairs the probe found unsupported. The
// formulas write just the components of the target space, so after a conversion to gray out[1] to
// out[3] keep what the caller had in them.
void HostConvertColor(int from, const std::int16_t in[4], int to, std::int16_t out[4])
{
    if (from == to)
    {
        std::copy(in, in + 4, out);
        return;
    }
    if (ProbeColorConversion(from, to))
    {
        ColorServicesInfo info = ConvertInfo(from, to, in);
        if (CallColorServices(info) == 0)
        {
            std::copy(info.colorComponents, info.colorComponents + 4, out);
        }
        else
        {
            // The probe succeeded but this call did not: the components pass through unchanged,
            // and the formulas below are not tried.
            std::copy(in, in + 4, out);
        }
        return;
    }
    if (from == vlSpaceRGB && to == vlSpaceGray)
    {
        // Adding 1 rounds the average to the nearest value: 50, 100 and 152 give 303 / 3 = 101,
        // where plain division would give 100.
        out[0] = Component((in[0] + in[1] + in[2] + 1) / 3);
    }
    else if (from == vlSpaceCMYK && to == vlSpaceGray)
    {
        out[0] = in[3];
    }
    else if (from == vlSpaceRGB && to == vlSpaceCMYK)
    {
        // The largest component becomes the fourth value and the others are measured from it: 200,
        // 100, 50 gives 255, 155, 105, 200. Each result stays within 0 to 255 when the input does.
        const int m = std::max({int(in[0]), int(in[1]), int(in[2])});
        out[0] = Component(in[0] - m + 255);
        out[1] = Component(in[1] - m + 255);
        out[2] = Component(in[2] - m + 255);
        out[3] = Component(m);
    }
    else if (from == vlSpaceGray && to == vlSpaceCMYK)
    {
        out[0] = 0;
        out[1] = 0;
        out[2] = 0;
        out[3] = in[0];
    }
    else if (from == vlSpaceCMYK && to == vlSpaceRGB)
    {
        for (int i = 0; i < 3; ++i)
        {
            // Scales each component by the fourth: 155 with a fourth value of 200 gives 121.57,
            // which the added 0.5 and the floor round to 122.
            out[i] = Component(int(std::floor(in[3] / 255.0 * in[i] + 0.5)));
        }
    }
    else if (from == vlSpaceGray && to == vlSpaceRGB)
    {
        out[0] = out[1] = out[2] = in[0];
    }
    else
    {
        // Pairs without a formula, such as those with Lab or HSB, keep their numbers. They are
        // outside the probe's table, so the host is not asked about them either.
        std::copy(in, in + 4, out);
    }
}
