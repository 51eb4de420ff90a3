#include "controls/PanelToolButton.h"

#include <QFontMetrics>

#include <algorithm>

namespace
{
// Room on either side of the icon or text, inside the button's frame.
constexpr int kPadding = 3;
} // namespace

QSize PanelToolButton::sizeHint() const
{
    QSize hint = QToolButton::sizeHint();
    int content = icon().isNull() ? 0 : iconSize().width();
    if (toolButtonStyle() != Qt::ToolButtonIconOnly && !text().isEmpty())
    {
        content = std::max(content, fontMetrics().horizontalAdvance(text()));
    }
    // Never wider than the style would make it.
    hint.setWidth(std::min(hint.width(), content + 2 * kPadding));
    return hint;
}

QSize PanelToolButton::minimumSizeHint() const
{
    return sizeHint();
}
