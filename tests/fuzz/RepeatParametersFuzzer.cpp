// The repeat parameters a host hands back to the plug-in: any stream decodes without harm, and what decodes
// encodes to a stream that decodes again to the same encoding (nothing is lost or changed on the way round).

#include "plugin/RepeatParameters.h"

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ParameterMap decoded;
    if (!DecodeParameterStream(fuzz::Bytes(data, size), decoded))
    {
        return 0;
    }
    const QByteArray encoded = EncodeParameterStream(decoded);
    ParameterMap again;
    FUZZ_CHECK(DecodeParameterStream(encoded, again));
    FUZZ_CHECK(EncodeParameterStream(again) == encoded);
    return 0;
}
