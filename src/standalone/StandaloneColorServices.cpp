/*
 * Converts single colours between a few models, asks the user for a colour and supplies two fixed
 * greys. The functions share no state: each writes its answer into the caller's arguments, and
 * SetGrey fills the colour and the result for both grey getters.
 */
#include "standalone/StandaloneColorServices.h"

#include "image/ColorModel.h"
#include "image/ImageOperations.h"
#include "platform/IPrompt.h"

#include <algorithm>

namespace
{
void SetGrey(VlResult& result, VlColor& color, short grey)
{
    color.model = ColorModel::RGB;
    std::fill_n(color.components, 3, grey);
    result = VlResult::Success;
}
} // namespace

int StandaloneColorServices::ConvertColor(int sourceModel, const short source[4], int targetModel,
                                          short target[4])
{
    if (sourceModel == targetModel)
    {
        std::copy_n(source, 4, target);
        return 0;
    }
    if (sourceModel == ColorModel::RGB && targetModel == ColorModel::Gray)
    {
        // Adding 1 before the division by 3 rounds the mean to the nearest whole number: 10, 20
        // and 32 sum to 62, and 63 / 3 gives 21 where plain truncation would give 20.
        std::fill_n(target, 4, short((source[0] + source[1] + source[2] + 1) / 3));
        return 0;
    }
    if (sourceModel == ColorModel::CMYK && targetModel == ColorModel::RGB)
    {
        double r = 0.0;
        double g = 0.0;
        double b = 0.0;
        // The stored values run against the ink, so each is turned round into a share of ink: 255
        // becomes 0.0, 51 becomes 0.8 and 0 becomes 1.0.
        CmykToRgb((255 - source[0]) / 255.0, (255 - source[1]) / 255.0, (255 - source[2]) / 255.0,
                  (255 - source[3]) / 255.0, r, g, b);
        target[0] = short(int(r * 255.0));
        target[1] = short(int(g * 255.0));
        target[2] = short(int(b * 255.0));
        target[3] = 255;
        return 0;
    }
    return -1;
}

void StandaloneColorServices::PickColor(IPrompt& prompt, VlResult& result, int& model, short color[4])
{
    PromptColor chosen;
    if (!prompt.ChooseColor(PromptColor{color[0], color[1], color[2]}, &chosen))
    {
        result = VlResult::Cancelled;
        return;
    }
    model = ColorModel::RGB;
    color[0] = short(chosen.red);
    color[1] = short(chosen.green);
    color[2] = short(chosen.blue);
    result = VlResult::Success;
}

void StandaloneColorServices::GetForegroundColor(VlResult& result, VlColor& color)
{
    SetGrey(result, color, 170);
}

void StandaloneColorServices::GetBackgroundColor(VlResult& result, VlColor& color)
{
    SetGrey(result, color, 85);
}
