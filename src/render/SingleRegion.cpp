#include "render/SingleRegion.h"

#include <QCoreApplication>
#include <QVariant>

#include <algorithm>
#include <cmath>

SingleRegion::~SingleRegion() = default;

void SingleRegion::Reset()
{
    hoverHandle = 0;
    activeHandle = 0;
}

void SingleRegion::Validate()
{
    hoverHandle = std::clamp(hoverHandle, 0, 8);
    activeHandle = std::clamp(activeHandle, 0, 8);
}

void SingleRegion::AppendValues(QStringList&) const {}

void SingleRegion::ReadValues(QStringList&) {}

bool SingleRegion::SetActiveHandle(const QPointF&, int, const VlRect&)
{
    return false;
}

void SingleRegion::ClearActiveHandle(const QPointF&, const VlRect&)
{
    activeHandle = 0;
}

void SingleRegion::Drag(const QPointF&, Qt::KeyboardModifiers, const QPointF&, const SingleRegion&,
                        const VlRect&)
{
}

int SingleRegion::HitTest(const QPointF&, bool, const VlRect&, float) const
{
    return 0;
}

VlRect SingleRegion::GetOverlayRect(bool, const VlRect&) const
{
    return VlRect();
}

float SingleRegion::GetPointerAngle(const QPointF&, const VlRect&) const
{
    return 0.0f;
}

void SingleRegion::Idle() {}

QPointF SingleRegion::GetCentrePixels(const VlRect&) const
{
    return QPointF(0.0, 0.0);
}

void SingleRegion::SetCentrePixels(const QPointF&, const VlRect&) {}

float SingleRegion::Diagonal(const VlRect& reference)
{
    // Differences go to float before squaring: an int square overflows from 46341 pixels on.
    const float dx = float(reference.left) - float(reference.right);
    const float dy = float(reference.top) - float(reference.bottom);
    return std::sqrt(dx * dx + dy * dy);
}

QPointF SingleRegion::HalfSize(const VlRect& reference)
{
    return QPointF((double(reference.right) - double(reference.left)) / 2.0,
                   (double(reference.bottom) - double(reference.top)) / 2.0);
}

bool SingleRegion::IsSpaceHeld()
{
    // The filter dialog's key filter keeps this flag on the application object, which publishes it as a
    // property; reading the property keeps the engine free of the widget library.
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && app->property("isSpacePressed").toBool();
}
