/*
 * Answers the plug-in's smaller callbacks: abort polling, progress, colour services and host
 * properties. Each callback finds the running host through current_ and passes Enter before it
 * does anything else. The answers come from the host's options, so a test can script a cancel, a
 * refused conversion or an odd document name. What the plug-in asked or reported is kept in the
 * host's members.
 */
#include "TestHost.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace testhost
{
namespace
{
// Both property callbacks refuse requests made under another signature.
constexpr std::uint32_t kHostSignature = VL_FOURCC('8', 'B', 'I', 'M');

// The lead byte gives the sequence length and each following byte adds 6 bits: C3 A9 becomes (3 <<
// 6) | 0x29 = 0xE9. Input is not validated, so malformed UTF-8 yields whatever code the bits add
// up to.
std::u16string Utf16(const std::string& utf8)
{
    std::u16string text;
    for (std::size_t i = 0; i < utf8.size();)
    {
        const unsigned char c = utf8[i];
        char32_t code = c;
        int extra = 0;
        if (c >= 0xF0)
        {
            code = c & 0x07;
            extra = 3;
        }
        else if (c >= 0xE0)
        {
            code = c & 0x0F;
            extra = 2;
        }
        else if (c >= 0xC0)
        {
            code = c & 0x1F;
            extra = 1;
        }
        ++i;
        // The size test ends a sequence cut off by the end of the string, so no byte past it is
        // read.
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i)
        {
            code = (code << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3F);
        }
        if (code >= 0x10000)
        {
            // Codes above 0xFFFF become a surrogate pair: 0x1F600 minus 0x10000 is 0xF600, which
            // splits into 0xD83D and 0xDE00.
            code -= 0x10000;
            text.push_back(char16_t(0xD800 + (code >> 10)));
            text.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        }
        else
        {
            text.push_back(char16_t(code));
        }
    }
    return text;
}
} // namespace

std::uint8_t TestHost::TestAbort()
{
    if (current_ == nullptr || !current_->Enter("abortProc"))
    {
        return 0;
    }
    ++current_->abortPolls_;
    // The current poll is already counted, so 0 aborts at the first poll and 2 lets two polls pass
    // and aborts from the third on. A negative value turns aborting off.
    return current_->options_.abortAfterPolls >= 0 && current_->abortPolls_ > current_->options_.abortAfterPolls;
}

void TestHost::UpdateProgress(std::int32_t done, std::int32_t total)
{
    if (current_ == nullptr || !current_->Enter("progressProc"))
    {
        return;
    }
    // Only the latest pair is kept.
    current_->progressDone_ = done;
    current_->progressTotal_ = total;
}

// Converts by way of RGB, so each space needs just one step in and one step out. Equal spaces are
// copied without clamping. On an unknown space it returns false and leaves out untouched.
bool TestHost::ConvertColour(int from, int to, const std::int16_t in[4], std::int16_t out[4])
{
    const auto clamp = [](int v) { return std::int16_t(std::clamp(v, 0, 255)); };
    if (from == to)
    {
        std::copy(in, in + 4, out);
        return true;
    }
    int r = 0;
    int g = 0;
    int b = 0;
    switch (from)
    {
    case vlSpaceRGB:
        r = in[0];
        g = in[1];
        b = in[2];
        break;
    case vlSpaceGray:
        // Grey is counted as ink, so 0 is white and 255 is black.
        r = g = b = 255 - in[0];
        break;
    // With 128 in both a colour and the black component, the result is 128 * 128 / 255 = 64.
    case vlSpaceCMYK:
        // Components are ink amounts 0..255 with 255 meaning no ink.
        r = in[0] * in[3] / 255;
        g = in[1] * in[3] / 255;
        b = in[2] * in[3] / 255;
        break;
    case vlSpaceLab:
        // A stand-in the tests can follow: lightness becomes grey, a and b move red and blue.
        r = in[0] + (in[1] - 128);
        g = in[0];
        b = in[0] + (in[2] - 128);
        break;
    default:
        return false;
    }
    switch (to)
    {
    case vlSpaceRGB:
        out[0] = clamp(r);
        out[1] = clamp(g);
        out[2] = clamp(b);
        out[3] = 0;
        return true;
    case vlSpaceGray:
        // The weights add up to 100, so white (255, 255, 255) gives 255 - 255 = 0, matching the
        // ink scale used on the way in.
        out[0] = clamp(255 - (r * 30 + g * 59 + b * 11) / 100);
        out[1] = out[2] = out[3] = 0;
        return true;
    case vlSpaceCMYK:
    {
        // The brightest component becomes k, and the others are scaled against it: (200, 100, 50)
        // gives 255, 128, 64 with k 200. Black would divide by zero, so it gets no colour ink and
        // k 0.
        const int k = std::max({r, g, b});
        out[0] = clamp(k == 0 ? 255 : 255 - (k - r) * 255 / k);
        out[1] = clamp(k == 0 ? 255 : 255 - (k - g) * 255 / k);
        out[2] = clamp(k == 0 ? 255 : 255 - (k - b) * 255 / k);
        out[3] = clamp(k);
        return true;
    }
    default:
        return false;
    }
}

VlHostError TestHost::ColorServices(ColorServicesInfo* info)
{
    if (current_ == nullptr || !current_->Enter("colorServices"))
    {
        return vlParameterError;
    }
    if (info == nullptr || info->infoSize != sizeof(ColorServicesInfo))
    {
        current_->Violation("colour services called without a 56-byte ColorServicesInfo");
        return vlParameterError;
    }
    // Logged as a copy before the fields are overwritten, so the log keeps the request and not the
    // answer.
    current_->colourRequests_.push_back(*info);
    if (info->selector == vlColorChooseColor)
    {
        const HostOptions& o = current_->options_;
        // A negative pickSpace plays a user who cancels the colour picker.
        if (o.pickSpace < 0)
        {
            return vlUserCanceledError;
        }
        info->resultSpace = static_cast<std::int16_t>(o.pickSpace);
        std::copy(o.pickComponents, o.pickComponents + 4, info->colorComponents);
        return vlNoError;
    }
    if (info->selector != vlColorConvertColor)
    {
        return vlParameterError;
    }
    if (current_->options_.refusedConversions.count({info->sourceSpace, info->resultSpace}) != 0)
    {
        return vlParameterError;
    }
    // The caller's components are replaced only once the conversion has succeeded.
    std::int16_t out[4];
    if (!ConvertColour(info->sourceSpace, info->resultSpace, info->colorComponents, out))
    {
        return vlParameterError;
    }
    std::copy(out, out + 4, info->colorComponents);
    return vlNoError;
}

VlHostError TestHost::GetProperty(std::uint32_t signature, std::uint32_t key, std::int32_t index,
                                  std::intptr_t* simple, VlHandle* complex)
{
    if (current_ == nullptr || !current_->Enter("propertyProcs.getPropertyProc"))
    {
        return vlParameterError;
    }
    TestHost& host = *current_;
    // Only index 0 is known, so no property here has a list of values.
    if (signature != kHostSignature || index != 0)
    {
        return vlParameterError;
    }
    // This property is a plain number and needs the simple pointer. The next one is returned as a
    // new handle and needs the complex pointer instead.
    if (key == VL_FOURCC('p', 'l', 'i', 'p'))
    {
        if (simple == nullptr)
        {
            return vlParameterError;
        }
        *simple = host.options_.plipValue;
        return vlNoError;
    }
    if (key == VL_FOURCC('u', 'n', 'n', 'm'))
    {
        if (complex == nullptr)
        {
            return vlParameterError;
        }
        std::vector<std::uint8_t> bytes;
        // A count of 0 or more asks for a name of exactly that many bytes. Stopping at i + 3 keeps
        // the last two bytes zero: 6 bytes hold two 'n' units and a terminator.
        if (host.options_.documentNameBytes >= 0)
        {
            bytes.assign(std::size_t(host.options_.documentNameBytes), 0);
            for (std::size_t i = 0; i + 3 < bytes.size(); i += 2)
            {
                bytes[i] = 'n';
            }
        }
        else
        {
            if (host.options_.documentName.empty())
            {
                return vlParameterError;
            }
            std::u16string name = Utf16(host.options_.documentName);
            name.push_back(u'\0');
            // The size covers two bytes for each UTF-16 unit, the terminator included. The units
            // are copied in the machine's own byte order.
            bytes.resize(name.size() * 2);
            std::memcpy(bytes.data(), name.data(), bytes.size());
        }
        *complex = host.MakeHandle(bytes);
        return vlNoError;
    }
    return vlParameterError;
}

VlHostError TestHost::SetProperty(std::uint32_t signature, std::uint32_t key, std::int32_t index,
                                  std::intptr_t simple, VlHandle)
{
    if (current_ == nullptr || !current_->Enter("propertyProcs.setPropertyProc"))
    {
        return vlParameterError;
    }
    // The only property that can be set; its value is remembered in watchCursor_.
    if (signature == kHostSignature && index == 0 && key == VL_FOURCC('w', 't', 'c', 'h'))
    {
        current_->watchCursor_ = simple;
        return vlNoError;
    }
    return vlParameterError;
}
} // namespace testhost
