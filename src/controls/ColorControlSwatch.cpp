/*
 * Draws a colour and lets a left click replace it through the host's picker. A press sets pressed,
 * the next release clears it, and only a successful pick changes the colour, emits ColorPicked and
 * repaints.
 */
#include "controls/ColorControlSwatch.h"

#include "filter/GeneralFilter.h"
#include "image/IHostAdapter.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

void ColorControlSwatch::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
    {
        pressed = true;
    }
}

void ColorControlSwatch::mouseReleaseEvent(QMouseEvent* e)
{
    IHostAdapter* host = CurrentGeneralFilter != nullptr ? CurrentGeneralFilter->host : nullptr;
    if (e->button() == Qt::LeftButton && pressed && !picking && host != nullptr)
    {
        picking = true;
        VlResult result = VlResult::Failure;
        // The picker gets copies, so a pick without success leaves the shown colour as it was.
        int model = color.model;
        short components[4];
        std::copy_n(color.components, 4, components);
        // The picker runs its own event loop: picking keeps a second release from opening another.
        host->PickColor(result, model, components);
        picking = false;
        if (result == VlResult::Success)
        {
            color.model = model;
            std::copy_n(components, 4, color.components);
            emit ColorPicked(color);
            update();
        }
    }
    pressed = false;
}

void ColorControlSwatch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(isEnabled() ? QColor(Qt::black) : QColor(Qt::lightGray));
    // The outline reaches one pixel past the given size, hence the - 1. At 32 x 24 the fill is 28
    // x 20, one pixel clear of the border.
    painter.drawRect(0, 0, width() - 1, height() - 1);
    if (isEnabled())
    {
        painter.fillRect(2, 2, width() - 4, height() - 4, color.ToQColor());
    }
}
