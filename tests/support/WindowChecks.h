#pragma once

// Checks of what a shown window presents, for tests that take pictures of windows: every control inside the
// window and not cut off, and measures of what an area of a picture shows.

#include "support/QtPrinters.h" // readable lists of faults in GoogleTest's messages

#include <QColor>
#include <QImage>
#include <QRect>
#include <QStringList>

class QWidget;

namespace halvo_test
{

// What the shown window presents wrongly, one line a fault; empty when every visible control (button, label,
// slider, spin box, combo box, line edit, tab bar, progress bar) lies wholly inside the window, is cut off by
// no widget it lies in (a scroll area may cut along an axis whose scroll bar is shown), and is at least as
// wide as its text needs.
QStringList LayoutFaults(const QWidget& window);

// The share (0 to 1) of the pixels of image inside area whose channels each lie within tolerance of colour.
double ColourShare(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 8);

// How many distinct colours area holds, counted up to limit: a photo shows many, a flat fill one.
int DistinctColours(const QImage& image, const QRect& area, int limit = 1000);

} // namespace halvo_test
