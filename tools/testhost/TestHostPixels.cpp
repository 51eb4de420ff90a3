/*
 * Plays the editor's side of the pixel exchange with a plug-in under test. Each advance first
 * takes back and checks the buffers lent by the previous one, then reads the rectangles, planes
 * and rates in the shared record and lends new buffers for input, output and mask. Guard bytes
 * behind each lent row show whether the plug-in wrote past its data, and wrong requests are noted
 * as violations. Output has to be copied into the document before the buffers are released.
 * Preview drawing is a separate path that copies a pixel map into a display context.
 */
#include "TestHost.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace testhost
{
namespace
{
// Requests may only be served for whole rates of at least 1.
int RateOf(VlFixed rate)
{
    // The rate is 16.16 fixed point and its fraction is dropped: 0x00028000 (2.5) gives 2. Zero
    // and negative rates become 1, which keeps CeilDivide from dividing by zero.
    return std::max(1, int(rate >> 16));
}

// Rounds up so that a partly covered last sample still counts: 101 pixels at rate 2 give (101 + 1)
// / 2 = 51 samples. The last one, index 50, maps back to pixel 100, which is still inside the
// image.
int CeilDivide(int value, int divisor)
{
    return (value + divisor - 1) / divisor;
}

std::string Describe(const HostRect& r)
{
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}
} // namespace

// Looks for changed guard bytes behind each row and reports only the first, so one overrun gives
// one violation. The rows end up inactive either way, which makes a second call on them do
// nothing.
void TestHost::CheckGuards(LentRows& rows)
{
    if (!rows.active)
    {
        return;
    }
    for (int y = 0; y < rows.rect.Height(); ++y)
    {
        // The guard of a row starts right after its dataBytes and fills the rest of rowBytes, as
        // Lend laid it out.
        const std::uint8_t* guard = rows.bytes.data() + std::size_t(y) * rows.rowBytes + rows.dataBytes;
        for (int k = 0; k < kGuardBytes; ++k)
        {
            if (guard[k] != kGuard)
            {
                Violation(std::string("guard byte overwritten after row ") + std::to_string(y) + " of " + rows.name);
                rows.active = false;
                return;
            }
        }
    }
    rows.active = false;
}

// Copies what the plug-in wrote from the lent output rows into the document. It must run before
// ReleaseLent, which drops the buffer it reads from.
void TestHost::TakeBackOutput()
{
    if (!out_.active)
    {
        return;
    }
    // CheckGuards returns nothing, so damage is recognised by the number of violations having
    // grown during the call.
    const bool intact = [&]
    {
        const std::size_t before = violations_.size();
        CheckGuards(out_);
        return violations_.size() == before;
    }();
    // A null outData is accepted silently and a foreign pointer is reported. In both cases the
    // rows are still taken from out_, provided that their guards are intact.
    if (!intact || record_.outData != out_.bytes.data())
    {
        if (record_.outData != out_.bytes.data() && record_.outData != nullptr)
        {
            Violation("outData it never handed out");
        }
        // Rows of a damaged buffer are not taken: what else was written there cannot be trusted.
        if (!intact)
        {
            return;
        }
    }
    // The sample layout is worked out again here, so LentBytes() must give the same value as when
    // Lend filled the buffer. Planes 0..2 at 2 bytes each make a pixel of 6 bytes.
    const int bytes = LentBytes();
    const int pixelBytes = (out_.hiPlane - out_.loPlane + 1) * bytes;
    const int kept = std::min(bytes, document_.BytesPerChannel());
    for (int y = out_.rect.top; y < out_.rect.bottom; ++y)
    {
        const std::uint8_t* row = out_.bytes.data() + std::size_t(y - out_.rect.top) * out_.rowBytes;
        for (int x = out_.rect.left; x < out_.rect.right; ++x)
        {
            // Planes beyond the document's own count were lent as zeros and have no place to go
            // back to, so the loop stops at the last real plane.
            for (int p = out_.loPlane; p <= std::min(out_.hiPlane, document_.PlaneCount() - 1); ++p)
            {
                std::memcpy(document_.SampleAddress(p, x, y),
                            row + std::size_t(x - out_.rect.left) * pixelBytes + (p - out_.loPlane) * bytes,
                            kept);
            }
        }
    }
}

// Resetting to fresh LentRows drops the buffers, so the pointers still held in the record are
// stale from here on. Advance clears them straight after.
void TestHost::ReleaseLent()
{
    in_ = LentRows{};
    out_ = LentRows{};
    mask_ = LentRows{};
}

// The callback carries no context argument, so the host is found through current_. Calls without a
// running host, or turned down by Enter, get a parameter error.
VlHostError TestHost::AdvanceState()
{
    if (current_ == nullptr || !current_->Enter("advanceState"))
    {
        return vlParameterError;
    }
    return current_->Advance();
}

VlHostError TestHost::Advance()
{
    // Counted before the failure test below, so failAdvanceFrom is 1-based: with 3, the first two
    // calls are served and the third and later ones fail.
    ++advanceCalls_;
    TakeBackOutput();
    CheckGuards(in_);
    CheckGuards(mask_);
    ReleaseLent();
    // A request that turns out empty or is refused leaves these fields alone, so they are cleared
    // first. Otherwise the plug-in would find pointers into released buffers.
    record_.inData = record_.outData = record_.maskData = nullptr;
    record_.inRowBytes = record_.outRowBytes = record_.maskRowBytes = 0;

    AdvanceRequest served;
    // A code of 0 turns the forced failure off. By this point the previous output is already in
    // the document, and the failed call is logged with its code but without rectangles.
    if (options_.failAdvanceCode != 0 && advanceCalls_ >= options_.failAdvanceFrom)
    {
        served.result = options_.failAdvanceCode;
        advanceLog_.push_back(served);
        return options_.failAdvanceCode;
    }
    served.result = vlNoError;
    // Each of the three may set the result to an error, but none stops the others: a bad input
    // rectangle still lets the output be lent.
    ServeInput(served);
    ServeOutput(served);
    ServeMask(served);
    served.inLoPlane = record_.inLoPlane;
    served.inHiPlane = record_.inHiPlane;
    served.outLoPlane = record_.outLoPlane;
    served.outHiPlane = record_.outHiPlane;
    advanceLog_.push_back(served);
    // Deliver runs last, when the record is filled in and the log entry is stored.
    CarelessHost::Deliver(*this);
    return served.result;
}

// Input and mask come from the document as the run found it, as an editor keeps the layer's pixels until the
// filter has finished; output is lent from, and goes back into, the document being changed.
void TestHost::ServeInput(AdvanceRequest& served)
{
    // The requested rectangle is in reduced coordinates, that is, already divided by the input
    // rate. Lend multiplies it back.
    HostRect in = ReadRect(record_.inRect, bigDocumentData_.inRect32);
    const int inputRate = RateOf(record_.inputRate);
    if (!RectValid(in, "inRect"))
    {
        served.result = vlParameterError;
        in = {};
    }
    if (!in.IsEmpty())
    {
        // A width of 101 at rate 2 allows columns 0..50. Clipping to this keeps the source
        // coordinates in Lend inside the image.
        const HostRect reduced{0, 0, CeilDivide(document_.width, inputRate), CeilDivide(document_.height, inputRate)};
        in = in.Clipped(reduced);
        if (!in.IsEmpty() &&
            PlanesValid(record_.inLoPlane, record_.inHiPlane, ClaimedPlanes(true), "input planes"))
        {
            in_.name = "inData";
            Lend(in_, in, record_.inLoPlane, record_.inHiPlane, inputRate, false, source_);
            record_.inData = in_.bytes.data();
            record_.inRowBytes = in_.rowBytes;
        }
        else if (!in.IsEmpty())
        {
            served.result = vlParameterError;
            in = {};
        }
    }
    // The plug-in gets back the rectangle really served, which may be smaller than it asked for,
    // or empty after a refusal.
    WriteRect(in, record_.inRect, bigDocumentData_.inRect32);
    served.in = in;
    served.inputRate = inputRate;
}

void TestHost::ServeOutput(AdvanceRequest& served)
{
    HostRect out = ReadRect(record_.outRect, bigDocumentData_.outRect32);
    if (!RectValid(out, "outRect"))
    {
        served.result = vlParameterError;
        out = {};
    }
    if (!out.IsEmpty())
    {
        // Output has no rate, so it is clipped to the full-size image.
        out = out.Clipped(document_.ImageRect());
        if (!out.IsEmpty() &&
            PlanesValid(record_.outLoPlane, record_.outHiPlane, ClaimedPlanes(false), "output planes"))
        {
            out_.name = "outData";
            // The buffer starts with the current document pixels, so samples the plug-in leaves
            // untouched go back with their old values.
            Lend(out_, out, record_.outLoPlane, record_.outHiPlane, 1, false, document_);
            record_.outData = out_.bytes.data();
            record_.outRowBytes = out_.rowBytes;
        }
        else if (!out.IsEmpty())
        {
            served.result = vlParameterError;
            out = {};
        }
    }
    WriteRect(out, record_.outRect, bigDocumentData_.outRect32);
    served.out = out;
}

void TestHost::ServeMask(AdvanceRequest& served)
{
    HostRect mask = ReadRect(record_.maskRect, bigDocumentData_.maskRect32);
    const int maskRate = RateOf(record_.maskRate);
    if (!RectValid(mask, "maskRect"))
    {
        served.result = vlParameterError;
        mask = {};
    }
    if (!mask.IsEmpty() && document_.HasSelection())
    {
        const HostRect reduced{0, 0, CeilDivide(document_.width, maskRate), CeilDivide(document_.height, maskRate)};
        mask = mask.Clipped(reduced);
        if (!mask.IsEmpty())
        {
            mask_.name = "maskData";
            // The plane range 0..0 is only a placeholder: with the mask flag set, Lend reads the
            // selection and uses one byte per pixel whatever the depth.
            Lend(mask_, mask, 0, 0, maskRate, true, source_);
            record_.maskData = mask_.bytes.data();
            record_.maskRowBytes = mask_.rowBytes;
        }
        WriteRect(mask, record_.maskRect, bigDocumentData_.maskRect32);
    }
    else if (!mask.IsEmpty())
    {
        // Without a selection there is no mask to lend; the request is left as the plug-in wrote it.
        mask = {};
    }
    served.mask = mask;
    served.maskRate = maskRate;
}

// Rows are lent as the record describes them (a careless record may claim another depth or more planes than
// the document has: those samples are cut or padded with zeros).
void TestHost::Lend(LentRows& rows, const HostRect& rect, int lo, int hi, int rate, bool maskPlane,
                    const HostDocument& from)
{
    // Ten pixels of planes 0..2 at one byte each give dataBytes of 10 * 3 = 30, and rowBytes adds
    // kGuardBytes to that. The plug-in must therefore step by rowBytes and not by the width.
    const int bytes = LentBytes();
    const int kept = std::min(bytes, document_.BytesPerChannel());
    const int pixelBytes = maskPlane ? 1 : (hi - lo + 1) * bytes;
    rows.rect = rect;
    rows.loPlane = lo;
    rows.hiPlane = hi;
    rows.dataBytes = rect.Width() * pixelBytes;
    rows.rowBytes = rows.dataBytes + kGuardBytes;
    // The whole buffer is filled with the guard value first. The loops then overwrite just the
    // data part, which leaves the guards standing at each row end.
    rows.bytes.assign(std::size_t(rows.rowBytes) * rect.Height(), kGuard);
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        std::uint8_t* row = rows.bytes.data() + std::size_t(y - rect.top) * rows.rowBytes;
        for (int x = rect.left; x < rect.right; ++x)
        {
            const int sx = x * rate;
            const int sy = y * rate;
            if (maskPlane)
            {
                row[x - rect.left] = from.selection[std::size_t(sy) * from.width + sx];
                continue;
            }
            for (int p = lo; p <= hi; ++p)
            {
                std::uint8_t* sample = row + std::size_t(x - rect.left) * pixelBytes + (p - lo) * bytes;
                // Zeroing first covers both kinds of padding: planes the document lacks, and the
                // upper bytes when the lent depth is larger than the document's.
                std::memset(sample, 0, std::size_t(bytes));
                if (p < from.PlaneCount())
                {
                    std::memcpy(sample, from.SampleAddress(p, sx, sy), std::size_t(kept));
                }
            }
        }
    }
    // Marks the buffer as lent, which is what makes the next Advance check it and take it back.
    rows.active = true;
}

// Both ends are inclusive, so with 3 planes the largest valid range is 0..2.
bool TestHost::PlanesValid(int lo, int hi, int planes, const char* which)
{
    if (lo < 0 || hi < lo || hi >= planes)
    {
        Violation(std::string("a plane it never handed out: ") + which + " " + std::to_string(lo) + ".." +
                  std::to_string(hi) + " of " + std::to_string(planes));
        return false;
    }
    return true;
}

// Reports only inverted rectangles. Empty ones pass, as they are a proper way of asking for
// nothing, and size is left to the clipping in the callers.
bool TestHost::RectValid(const HostRect& rect, const char* which)
{
    if (rect.right < rect.left || rect.bottom < rect.top)
    {
        Violation(std::string("a rectangle it never handed out: ") + which + " " + Describe(rect));
        return false;
    }
    return true;
}

VlHostError TestHost::DisplayPixels(const PSPixelMap* source, const VlRect32* srcRect, std::int32_t dstRow,
                                    std::int32_t dstCol, void* platformContext)
{
    if (current_ == nullptr || !current_->Enter("displayPixels"))
    {
        return vlParameterError;
    }
    TestHost& host = *current_;
    if (source == nullptr || srcRect == nullptr || platformContext == nullptr)
    {
        host.Violation("displayPixels without a pixel map, rectangle or display context");
        return vlParameterError;
    }
    // Stored before the remaining checks and the forced failure, so a call that is refused below
    // still leaves its pixel map and context on record.
    host.lastPixelMap_ = *source;
    host.displayContexts_.push_back(*static_cast<const VlDisplayContext*>(platformContext));
    // Display mode 2 makes drawing fail, mode 1 draws inverted colours further down, and other
    // values draw the pixels as they are.
    if (host.options_.display == 2)
    {
        return vlFailedError;
    }
    auto* context = static_cast<VlDisplayContext*>(platformContext);
    const VlRect32& b = source->bounds;
    // The source rectangle must lie wholly inside the map, as it is not clipped. The context needs
    // 3 bytes per pixel, so a width of 10 needs rowBytes of at least 30.
    if (srcRect->top < b.top || srcRect->left < b.left || srcRect->bottom > b.bottom || srcRect->right > b.right ||
        context->structSize != sizeof(VlDisplayContext) || context->rowBytes < 3 * context->width)
    {
        host.Violation("displayPixels of a rectangle outside its pixel map or into a damaged context");
        return vlParameterError;
    }
    const bool grey = source->imageMode == vlModeGrayScale || source->imageMode == vlModeDuotone;
    for (int y = srcRect->top; y < srcRect->bottom; ++y)
    {
        // The destination, unlike the source, is clipped: with dstRow -2 the first two source rows
        // are skipped and the third lands in row 0.
        const int row = dstRow + (y - srcRect->top);
        if (row < 0 || row >= context->height)
        {
            continue;
        }
        const auto* from = static_cast<const std::uint8_t*>(source->baseAddr) + std::size_t(y - b.top) * source->rowBytes;
        std::uint8_t* to = context->bits + std::size_t(row) * context->rowBytes;
        for (int x = srcRect->left; x < srcRect->right; ++x)
        {
            const int column = dstCol + (x - srcRect->left);
            if (column < 0 || column >= context->width)
            {
                continue;
            }
            // colBytes leads to the next pixel and planeBytes to the next component of the same
            // pixel, so interleaved maps (3 and 1) and planar ones both work. Grey modes read a
            // single component and repeat it.
            const std::uint8_t* pixel = from + std::size_t(x - b.left) * source->colBytes;
            std::uint8_t rgb[3] = {pixel[0], grey ? pixel[0] : pixel[source->planeBytes],
                                   grey ? pixel[0] : pixel[2 * source->planeBytes]};
            for (std::uint8_t& v : rgb)
            {
                v = host.options_.display == 1 ? std::uint8_t(255 - v) : v;
            }
            // The context stores blue first, so the components are written in reverse order.
            to[3 * column] = rgb[2];
            to[3 * column + 1] = rgb[1];
            to[3 * column + 2] = rgb[0];
        }
    }
    return vlNoError;
}
} // namespace testhost
