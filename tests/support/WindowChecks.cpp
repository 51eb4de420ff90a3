/*
 * Checks for tests that look at a window or at a picture of one. The layout check walks the
 * window's visible controls, follows each one outwards through the widgets it lies in, and returns
 * a readable line for each fault, so an empty list means that none was found. The colour checks
 * scan the part of an area that lies inside the image, either for the share of one colour or for
 * the number of different ones.
 */
#include "support/WindowChecks.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QWidget>

#include <cstdlib>

namespace halvo_test
{

namespace
{

// Used in two ways: it picks the widgets to check, and it marks the parents whose inner widgets
// are left out. Scroll bars count too, being sliders.
bool IsControl(const QWidget* widget)
{
    return qobject_cast<const QAbstractButton*>(widget) != nullptr ||
           qobject_cast<const QLabel*>(widget) != nullptr ||
           qobject_cast<const QAbstractSlider*>(widget) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(widget) != nullptr ||
           qobject_cast<const QComboBox*>(widget) != nullptr ||
           qobject_cast<const QLineEdit*>(widget) != nullptr ||
           qobject_cast<const QTabBar*>(widget) != nullptr ||
           qobject_cast<const QProgressBar*>(widget) != nullptr;
}

// The parts of other controls (a spin box's line edit, a scroll area's bars) are theirs to lay out.
bool IsPartOfAnother(const QWidget* widget, const QWidget& window)
{
    // Trails parent by one step, so that at a scroll area it tells by which child the climb
    // arrived. The window itself is still tested as the last parent.
    const QWidget* below = widget;
    for (const QWidget* parent = widget->parentWidget(); parent != nullptr && below != &window;
         below = parent, parent = parent->parentWidget())
    {
        if (IsControl(parent))
        {
            return true;
        }
        const auto* area = qobject_cast<const QAbstractScrollArea*>(parent);
        // Content reaches the area through its viewport and stays subject to the checks; a scroll
        // bar arrives by another child and is left out.
        if (area != nullptr && below != area->viewport())
        {
            return true;
        }
    }
    return false;
}

// Gives for example QLabel status "Ready": class, object name if there is one, and up to 40
// characters of text.
QString Describe(const QWidget* widget)
{
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
    {
        text = button->text();
    }
    else if (const auto* label = qobject_cast<const QLabel*>(widget))
    {
        text = label->text();
    }
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
    {
        name += QLatin1Char(' ') + widget->objectName();
    }
    if (!text.isEmpty())
    {
        name += QStringLiteral(" \"%1\"").arg(text.left(40));
    }
    return name;
}

QString Show(const QRect& r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The text a button or a one-line label needs, as its size hint gives it; 0 for other controls.
int NeededTextWidth(const QWidget* widget)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
    {
        return button->text().isEmpty() ? 0 : button->sizeHint().width();
    }
    if (const auto* label = qobject_cast<const QLabel*>(widget))
    {
        // A wrapped label may be narrower than its text, and a label with a picture is not sized
        // by text, so neither has a width to demand.
        const bool plainLine = !label->wordWrap() && !label->text().isEmpty() && label->pixmap().isNull();
        return plainLine ? label->sizeHint().width() : 0;
    }
    return 0;
}

} // namespace

// The window must be top-level and shown: controls are matched by their window(), which also
// leaves out dialogs that are children of this window.
QStringList LayoutFaults(const QWidget& window)
{
    QStringList faults;
    if (!window.isVisible())
    {
        return {QStringLiteral("the window is not shown")};
    }
    for (const QWidget* control : window.findChildren<QWidget*>())
    {
        if (!IsControl(control) || !control->isVisible() || control->window() != &window ||
            IsPartOfAnother(control, window))
        {
            continue;
        }
        // Each widget the control lies in, outwards to the window: none may cut it off, but the viewport of a
        // scroll area may along an axis whose scroll bar is shown (the part it shows goes on outwards).
        const QString name = Describe(control);
        QRect rect = control->rect();
        const QWidget* inner = control;
        for (const QWidget* outer = control->parentWidget(); outer != nullptr && inner != &window;
             inner = outer, outer = outer->parentWidget())
        {
            // Moves the rectangle from the inner widget's coordinates into those of the outer one.
            // A button 80 wide at x 50 covers 50 to 129 there, so a panel 100 wide, ending at 99,
            // cuts it off.
            rect.translate(inner->pos());
            if (outer->rect().contains(rect))
            {
                continue;
            }
            const bool acrossCut = rect.left() < 0 || rect.right() > outer->rect().right();
            const bool downCut = rect.top() < 0 || rect.bottom() > outer->rect().bottom();
            const auto* area = qobject_cast<const QAbstractScrollArea*>(outer->parentWidget());
            if (area != nullptr && area->viewport() == outer &&
                (!acrossCut || area->horizontalScrollBar()->isVisible()) &&
                (!downCut || area->verticalScrollBar()->isVisible()))
            {
                // Only the part that shows through the viewport is carried on, since the widgets
                // further out cannot cut off what is already scrolled away.
                rect &= outer->rect();
                if (rect.isEmpty())
                {
                    break; // scrolled out of sight
                }
                continue;
            }
            if (outer == &window)
            {
                faults << QStringLiteral("%1 at %2 lies outside the window %3")
                              .arg(name, Show(rect), Show(window.rect()));
            }
            else
            {
                faults << QStringLiteral("%1 at %2 is cut off by %3 %4")
                              .arg(name, Show(rect), Describe(outer), Show(outer->rect()));
            }
            // One cut is reported per control, at the innermost widget that causes it; the text
            // width is still checked below.
            break;
        }
        const int needed = NeededTextWidth(control);
        if (control->width() < needed)
        {
            faults << QStringLiteral("%1 is %2 wide, its text needs %3")
                          .arg(name)
                          .arg(control->width())
                          .arg(needed);
        }
    }
    return faults;
}

// The share from 0 to 1 is of the clipped area, so parts outside the image do not lower it. Each
// channel may differ by tolerance inclusive: with 10, a red of 200 matches 190 to 210. Alpha is
// ignored.
double ColourShare(const QImage& image, const QRect& area, const QColor& colour, int tolerance)
{
    const QRect inside = area & image.rect();
    if (inside.isEmpty())
    {
        return 0.0;
    }
    qint64 matching = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y)
    {
        for (int x = inside.left(); x <= inside.right(); ++x)
        {
            const QRgb pixel = image.pixel(x, y);
            // The comparison adds 1 for a match and 0 otherwise.
            matching += std::abs(qRed(pixel) - colour.red()) <= tolerance &&
                        std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
                        std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
        }
    }
    return double(matching) / (double(inside.width()) * inside.height());
}

// Counting stops at limit, so a result equal to limit means at least that many colours. An area
// outside the image gives 0.
int DistinctColours(const QImage& image, const QRect& area, int limit)
{
    QSet<QRgb> colours;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom() && colours.size() < limit; ++y)
    {
        for (int x = inside.left(); x <= inside.right() && colours.size() < limit; ++x)
        {
            // Alpha is forced to opaque, so pixels that differ only in alpha count as one colour.
            colours.insert(image.pixel(x, y) | 0xff000000u);
        }
    }
    return int(colours.size());
}

} // namespace halvo_test
