/*
 * Feeds an image selector with the built-in aperture shapes, followed by the extra items of the
 * base class. An item's id leads to its translated name and to its picture. For a picture, a
 * kernel is built from the id and the live parameters, drawn into a float plane and converted to
 * 8-bit grey. Ids and names are matched by index, so the two tables must keep the same order.
 */
#include "controls/KernelControl.h"

#include "blur/ApertureShapeIds.h"
#include "blur/BlurKernel.h"
#include "blur/KernelShapeFactory.h"
#include "filter/GeneralFilter.h"
#include "image/ColorModel.h"
#include "image/SingleChannelImage.h"

#include <algorithm>

namespace
{
const int creamyKey = FourCharCode("HVcr");

// The display names of the built-in shapes, in the order of ApertureShapeIds.
const char* const shapeNames[] = {
    QT_TRANSLATE_NOOP("KernelControl", "Circle"),    QT_TRANSLATE_NOOP("KernelControl", "Heart"),
    QT_TRANSLATE_NOOP("KernelControl", "3 Blades"),  QT_TRANSLATE_NOOP("KernelControl", "4 Blades"),
    QT_TRANSLATE_NOOP("KernelControl", "5 Blades"),  QT_TRANSLATE_NOOP("KernelControl", "6 Blades"),
    QT_TRANSLATE_NOOP("KernelControl", "7 Blades"),  QT_TRANSLATE_NOOP("KernelControl", "8 Blades"),
    QT_TRANSLATE_NOOP("KernelControl", "9 Blades"),  QT_TRANSLATE_NOOP("KernelControl", "10 Blades"),
    QT_TRANSLATE_NOOP("KernelControl", "11 Blades")};
// This catches a shape added to one table only. It compares the counts, not the order.
static_assert(std::size(shapeNames) == ApertureShapeIds.size());
} // namespace

KernelControl::KernelControl(int key, const QString& label, const QString& toolTip, QSize thumbnailSize,
                             QWidget* extraWidget)
    : BaseImageSelector(key, label, toolTip, thumbnailSize, extraWidget)
{
    for (QStringView id : ApertureShapeIds)
    {
        shapeIds.append(id.toString());
    }
}

QStringList KernelControl::GetExtraItems()
{
    // The built-in shapes come first, in table order, ahead of the base class's items.
    return shapeIds + BaseImageSelector::GetExtraItems();
}

QString KernelControl::GetItemDisplayName(QString id)
{
    for (std::size_t i = 0; i < ApertureShapeIds.size(); ++i)
    {
        if (id == ApertureShapeIds[i])
        {
            // The lookup uses the class name as its context, which is why the table marks its
            // strings with "KernelControl".
            return tr(shapeNames[i]);
        }
    }
    // An id outside the built-in table serves as its own display name.
    return id;
}

float KernelControl::ThumbnailRadius(QSize thumbnailSize, const ParameterMap& parameters)
{
    // A missing key counts as 0, which leaves the radius unshrunk. For a 64 by 48 thumbnail the
    // radius starts at 48 / 2 - 2 = 22; a value of 100 gives 22 - 0.3 * 22 = 15.4. A negative
    // value skips the shrinking.
    const float creamy = float(parameters.value(creamyKey, 0).toInt()) * 0.01f;
    float radius = float(std::min(thumbnailSize.width(), thumbnailSize.height()) / 2 - 2);
    if (creamy >= 0.0f)
    {
        radius = radius - (creamy * 0.3f) * radius;
    }
    return radius;
}

std::shared_ptr<Image<unsigned char>> KernelControl::GetItemImage(QString id)
{
    ImageFormat grey;
    grey.colorModel = ColorModel::Gray;
    grey.colorChannels = 1;
    grey.totalChannels = 1;
    if (!IsInternalShapeId(id))
    {
        // No item of the list is foreign; such an id gets one black pixel.
        std::shared_ptr<Image<unsigned char>> dot(new Image<unsigned char>(grey, VlRect(0, 0, 1, 1)),
                                                  DeleteImage<Image<unsigned char>>);
        *dot->Samples() = 0;
        return dot;
    }
    const QSize size = ThumbnailSize();
    const VlRect rect(0, 0, size.width(), size.height());
    static const ParameterMap noParameters;
    // Read afresh for every picture, so thumbnails follow rotation, curvature and creamy as they change.
    const ParameterMap& parameters =
        CurrentGeneralFilter != nullptr ? CurrentGeneralFilter->currentParameters : noParameters;

    BlurKernel kernel;
    kernel.ClearLevels();
    CreateKernelShape(id, parameters, ThumbnailRadius(size, parameters), kernel);

    std::shared_ptr<Image<unsigned char>> picture(new Image<unsigned char>(grey, rect),
                                                  DeleteImage<Image<unsigned char>>);
    SingleChannelImage<float> intensity(ImageFormat::Plane(), rect);
    kernel.DrawThumbnail(0.0f, 0.0f, 0.0f, intensity);
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        // Both row addresses are fetched for each row, and each image is walked with its own
        // pixelStep, so the two may differ in layout.
        const float* from = intensity.SampleAddress(rect.left, y);
        unsigned char* to = picture->PixelAddress(rect.left, y);
        for (int x = 0; x < rect.Width(); ++x)
        {
            // Written so that a NaN also gives 0.
            const float v = from[x * intensity.pixelStep];
            const float clamped = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
            // The cast truncates: 0.5 becomes 127, and only a full 1.0 reaches 255. Clamping first
            // keeps the product within the range of an unsigned char.
            to[x * picture->pixelStep] = static_cast<unsigned char>(clamped * 255.0f);
        }
    }
    return picture;
}
