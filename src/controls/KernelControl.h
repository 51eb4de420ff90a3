#pragma once

#include "controls/BaseImageSelector.h"
#include "image/ParameterMap.h"

// The aperture-shape selector: the eleven built-in shapes, each pictured as the blur will use it, with the
// rotation, curvature and creamy values the live filter's parameters hold when the picture is drawn.
class KernelControl : public BaseImageSelector
{
    Q_OBJECT

public:
    KernelControl(int key, const QString& label, const QString& toolTip, QSize thumbnailSize, QWidget* extraWidget);

    std::shared_ptr<Image<unsigned char>> GetItemImage(QString id) override;
    QString GetItemDisplayName(QString id) override;
    QStringList GetExtraItems() override;

    // The kernel radius of a picture of thumbnailSize: half the shorter side less 2, shrunk by up to 30 % as
    // "Creamy" rises from 0 to 100 (a soft aperture looks larger), in single precision.
    static float ThumbnailRadius(QSize thumbnailSize, const ParameterMap& parameters);

private:
    QStringList shapeIds;
};
