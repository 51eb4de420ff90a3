// Draws the filter dialog's icons, cursors and drop-shadow corner, the pictures that FilterResources.qrc
// compiles in. The PNG files beside this source are its output, checked in so that a build needs no
// generator run; a test compares them with a fresh drawing, so edit this file and run
//
//     draw_filter_pictures <this folder>
//
// to change a picture. "draw_filter_pictures --compare <folder>" draws into memory and reports every
// picture that differs from its file.
//
// One quiet style throughout: dark grey ink on a near-white paper, a blue ink and tint for the highlighted
// (active) tool-bar images, and for cursors a dark shape with a one-pixel white rim on a transparent ground,
// so that they show on any image.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

namespace
{

struct Palette
{
    QColor ink;
    QColor paper;
    QColor tint;
};

const Palette kNormal{QColor(74, 80, 88), QColor(251, 251, 251), QColor(214, 220, 228)};
const Palette kActive{QColor(29, 107, 198), QColor(234, 242, 253), QColor(180, 208, 243)};
const QColor kCursorInk(17, 17, 17);
const QColor kCursorRim(255, 255, 255);
const QColor kAccent(29, 107, 198);
const QColor kAccentTint(190, 214, 245);
const QColor kRed(210, 58, 50);

QPen Pen(const QColor& colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A filled triangle whose tip is at tip, pointing along direction, length long and width wide.
QPainterPath ArrowHead(QPointF tip, QPointF direction, qreal length, qreal width)
{
    const qreal norm = std::hypot(direction.x(), direction.y());
    const QPointF along(direction.x() / norm, direction.y() / norm);
    const QPointF across(-along.y(), along.x());
    const QPointF base = tip - along * length;
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(base + across * (width / 2));
    head.lineTo(base - across * (width / 2));
    head.closeSubpath();
    return head;
}

// ---- cursor helpers: white rim first, the dark shape over it

void FillCursor(QPainter& p, const QPainterPath& path)
{
    p.strokePath(path, Pen(kCursorRim, 2));
    p.fillPath(path, kCursorInk);
}

// Filled shapes and stroked lines of one cursor: every rim first, then every dark part, so that no rim
// cuts into a neighbouring part.
void DrawCursorParts(QPainter& p, const std::vector<QPainterPath>& fills,
                     const std::vector<std::pair<QPainterPath, qreal>>& strokes)
{
    for (const QPainterPath& fill : fills)
    {
        p.strokePath(fill, Pen(kCursorRim, 2));
    }
    for (const auto& [line, width] : strokes)
    {
        p.strokePath(line, QPen(kCursorRim, width + 2, Qt::SolidLine, Qt::FlatCap));
    }
    for (const QPainterPath& fill : fills)
    {
        p.fillPath(fill, kCursorInk);
    }
    for (const auto& [line, width] : strokes)
    {
        p.strokePath(line, QPen(kCursorInk, width, Qt::SolidLine, Qt::FlatCap));
    }
}

// A line with a head at each end; rim and ink drawn as one shape so the heads join the shaft cleanly.
QPainterPath DoubleArrow(QPointF from, QPointF to, qreal head, qreal headWidth)
{
    const QPointF d = to - from;
    const qreal norm = std::hypot(d.x(), d.y());
    const QPointF along(d.x() / norm, d.y() / norm);
    QPainterPath shape;
    shape.addPath(ArrowHead(to, d, head, headWidth));
    shape.addPath(ArrowHead(from, -d, head, headWidth));
    QPainterPath shaft;
    shaft.moveTo(from + along * (head - 0.5));
    shaft.lineTo(to - along * (head - 0.5));
    QPainterPathStroker stroker;
    stroker.setWidth(1.6);
    stroker.setCapStyle(Qt::FlatCap);
    return shape.united(stroker.createStroke(shaft));
}

// ---- tool bar, 24 x 24

void DrawMagnifier(QPainter& p, const Palette& pal, int sign)
{
    const QPointF centre(10, 10);
    p.setPen(Pen(pal.ink, 3.4));
    p.drawLine(QPointF(15.2, 15.2), QPointF(20.6, 20.6));
    p.setPen(Pen(pal.ink, 1.6));
    p.setBrush(pal.paper);
    p.drawEllipse(centre, 6.6, 6.6);
    // A glint on the glass.
    p.setPen(Pen(pal.tint, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(5.8, 5.8, 8.4, 8.4), 100 * 16, 70 * 16);
    p.setPen(Pen(pal.ink, 1.6));
    if (sign != 0)
    {
        p.drawLine(QPointF(7, 10), QPointF(13, 10));
    }
    if (sign > 0)
    {
        p.drawLine(QPointF(10, 7), QPointF(10, 13));
    }
}

void DrawHand(QPainter& p, const Palette& pal)
{
    QPainterPath hand;
    hand.addRoundedRect(QRectF(7, 10.5, 12, 11), 4, 4);
    const qreal fingerTops[] = {4.5, 2.5, 3.5, 6};
    for (int i = 0; i < 4; ++i)
    {
        hand.addRoundedRect(QRectF(7 + 3 * i, fingerTops[i], 3, 13 - fingerTops[i]), 1.5, 1.5);
    }
    QPainterPath thumb;
    thumb.addRoundedRect(QRectF(-1.5, -4.5, 3, 9), 1.5, 1.5);
    hand.addPath(QTransform().translate(5.6, 14.6).rotate(-42).map(thumb));
    hand = hand.simplified();
    p.setPen(Pen(pal.ink, 1.4));
    p.setBrush(pal.paper);
    p.drawPath(hand);
    p.setPen(Pen(pal.ink, 1.1));
    p.drawLine(QPointF(10, 6), QPointF(10, 12));
    p.drawLine(QPointF(13, 5.5), QPointF(13, 12));
    p.drawLine(QPointF(16, 7.5), QPointF(16, 12));
}

void DrawInPreview(QPainter& p, const Palette& pal)
{
    const QPointF centre(10, 10);
    // Feather edge, light; inner edge with its four handles.
    p.setPen(Pen(pal.tint, 1.4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, 8.6, 6.6);
    p.setPen(Pen(pal.ink, 1.3));
    p.setBrush(pal.paper);
    p.drawEllipse(centre, 5.6, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.ink);
    for (const QPointF& handle : {QPointF(4.4, 10), QPointF(15.6, 10), QPointF(10, 6), QPointF(10, 14)})
    {
        p.drawEllipse(handle, 1.2, 1.2);
    }
    // The pointer that drags them.
    QPainterPath pointer;
    pointer.moveTo(13, 13);
    pointer.lineTo(13, 22);
    pointer.lineTo(15.3, 19.8);
    pointer.lineTo(16.9, 23.2);
    pointer.lineTo(18.6, 22.4);
    pointer.lineTo(17, 19.1);
    pointer.lineTo(20.2, 19.1);
    pointer.closeSubpath();
    p.setPen(Pen(pal.paper, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(pointer);
    p.setPen(Pen(pal.ink, 1));
    p.setBrush(pal.ink);
    p.drawPath(pointer);
}

void DrawHelp(QPainter& p, const Palette& pal)
{
    p.setPen(Pen(pal.ink, 1.5));
    p.setBrush(pal.paper);
    p.drawEllipse(QPointF(12, 12), 9.4, 9.4);
    QPainterPath mark;
    mark.moveTo(8.9, 9.6);
    mark.arcTo(QRectF(8.9, 5.8, 6.2, 6.2), 180, -225);
    mark.quadTo(QPointF(12, 12.3), QPointF(12, 14.2));
    p.setPen(Pen(pal.ink, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(mark);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.ink);
    p.drawEllipse(QPointF(12, 17.4), 1.25, 1.25);
}

// ---- split modes, 24 x 24: the half where the unprocessed image shows is sharp, the rest blurred

enum class Original
{
    None,
    Top,
    Left,
    Bottom,
    Right
};

void DrawSplit(QPainter& p, Original original)
{
    const Palette& pal = kNormal;
    const QRectF frame(2.5, 4.5, 19, 15);
    const QPointF centre(12, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(pal.paper);
    p.drawRect(frame);

    // Processed: the disc with a soft edge, everywhere first.
    QRadialGradient soft(centre, 7.2);
    QColor clear = kAccent;
    clear.setAlpha(0);
    soft.setColorAt(0, kAccent);
    soft.setColorAt(0.35, kAccent);
    soft.setColorAt(0.7, QColor(kAccent.red(), kAccent.green(), kAccent.blue(), 110));
    soft.setColorAt(1, clear);
    p.save();
    p.setClipRect(frame);
    p.setBrush(soft);
    p.drawEllipse(centre, 7.2, 7.2);
    p.restore();

    // Original: the same disc sharp over the paper, in its half only.
    QRectF half;
    QLineF divider;
    switch (original)
    {
    case Original::None:
        break;
    case Original::Top:
        half = QRectF(frame.left(), frame.top(), frame.width(), 7.5);
        divider = QLineF(frame.left(), 12, frame.right(), 12);
        break;
    case Original::Bottom:
        half = QRectF(frame.left(), 12, frame.width(), 7.5);
        divider = QLineF(frame.left(), 12, frame.right(), 12);
        break;
    case Original::Left:
        half = QRectF(frame.left(), frame.top(), 9.5, frame.height());
        divider = QLineF(12, frame.top(), 12, frame.bottom());
        break;
    case Original::Right:
        half = QRectF(12, frame.top(), 9.5, frame.height());
        divider = QLineF(12, frame.top(), 12, frame.bottom());
        break;
    }
    if (original != Original::None)
    {
        p.save();
        p.setClipRect(half);
        p.setBrush(pal.paper);
        p.drawRect(half);
        p.setBrush(pal.ink);
        p.drawEllipse(centre, 4.6, 4.6);
        p.restore();
        p.setPen(QPen(pal.ink, 1, Qt::DotLine, Qt::FlatCap));
        p.drawLine(divider);
    }
    p.setPen(Pen(pal.ink, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame);
}

// ---- region panel buttons, 24 x 24, and small icons, 16 x 16

void DrawRadialTool(QPainter& p)
{
    const QPointF centre(12, 12);
    p.setPen(Pen(kNormal.tint, 1.3));
    p.setBrush(QColor(kAccentTint.red(), kAccentTint.green(), kAccentTint.blue(), 90));
    p.drawEllipse(centre, 10.2, 8);
    p.setPen(Pen(kNormal.ink, 1.4));
    p.setBrush(kAccentTint);
    p.drawEllipse(centre, 6.4, 4.8);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(centre, 1.6, 1.6);
}

// A band through the centre at an angle: the sharp centre line, and the feathered edge on one or both sides.
void DrawPlanarTool(QPainter& p, bool bothSides)
{
    p.save();
    p.setClipRect(QRectF(1, 1, 22, 22));
    p.translate(12, 12);
    p.rotate(-35);
    const qreal reach = 16;
    const qreal band = 5;
    QLinearGradient fade(QPointF(0, 0), QPointF(0, band));
    fade.setColorAt(0, kAccentTint);
    fade.setColorAt(1, QColor(kAccentTint.red(), kAccentTint.green(), kAccentTint.blue(), 40));
    p.setPen(Qt::NoPen);
    p.setBrush(fade);
    p.drawRect(QRectF(-reach, 0, 2 * reach, band));
    p.setPen(Pen(kNormal.tint, 1.3));
    p.drawLine(QPointF(-reach, band), QPointF(reach, band));
    if (bothSides)
    {
        QLinearGradient fadeUp(QPointF(0, 0), QPointF(0, -band));
        fadeUp.setStops(fade.stops());
        p.setPen(Qt::NoPen);
        p.setBrush(fadeUp);
        p.drawRect(QRectF(-reach, -band, 2 * reach, band));
        p.setPen(Pen(kNormal.tint, 1.3));
        p.drawLine(QPointF(-reach, -band), QPointF(reach, -band));
    }
    p.setPen(Pen(kNormal.ink, 1.5));
    p.drawLine(QPointF(-reach, 0), QPointF(reach, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(QPointF(0, 0), 2, 2);
    p.restore();
}

void DrawReset(QPainter& p)
{
    // A turning arrow, anticlockwise: back to where it started.
    const QRectF circle(3, 3, 10, 10);
    const qreal start = 70;
    const qreal sweep = 265;
    QPainterPath arc;
    arc.arcMoveTo(circle, start);
    arc.arcTo(circle, start, sweep);
    p.setPen(Pen(kNormal.ink, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
    const qreal radians = (start + sweep) * std::numbers::pi / 180;
    const QPointF end = arc.pointAtPercent(1);
    // Walking anticlockwise on screen: the derivative of (cos t, -sin t).
    const QPointF tangent(-std::sin(radians), -std::cos(radians));
    p.setPen(Qt::NoPen);
    p.setBrush(kNormal.ink);
    p.drawPath(ArrowHead(end + tangent * 2.6, tangent, 4.4, 5));
}

void DrawRedX(QPainter& p)
{
    p.setPen(Pen(kRed, 2.4));
    p.drawLine(QPointF(4, 4), QPointF(12, 12));
    p.drawLine(QPointF(12, 4), QPointF(4, 12));
}

void DrawColourMenu(QPainter& p)
{
    // A swatch of three colours above a menu arrow.
    const QColor stripes[] = {QColor(214, 69, 65), QColor(76, 164, 84), QColor(29, 107, 198)};
    for (int i = 0; i < 3; ++i)
    {
        p.fillRect(QRectF(3 + 3.4 * i, 2.5, 3.4, 5.5), stripes[i]);
    }
    p.setPen(Pen(kNormal.ink, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(3, 2.5, 10.2, 5.5));
    QPainterPath arrow;
    arrow.moveTo(4.5, 10);
    arrow.lineTo(11.5, 10);
    arrow.lineTo(8, 13.8);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(kNormal.ink);
    p.drawPath(arrow);
}

// The eyedropper doubles as a cursor whose hot spot is the bottom-left pixel: its tip.
void DrawEyedropper(QPainter& p)
{
    const QPointF along(std::numbers::sqrt2 / 2, -std::numbers::sqrt2 / 2);
    const QPointF tip(0.6, 15.4);
    QPainterPath outline;
    outline.moveTo(tip);
    outline.lineTo(tip + along * 4);
    QPainterPathStroker thin;
    thin.setWidth(1.4);
    thin.setCapStyle(Qt::RoundCap);
    QPainterPath tube;
    tube.moveTo(tip + along * 3.6);
    tube.lineTo(tip + along * 11);
    QPainterPathStroker wide;
    wide.setWidth(3.6);
    wide.setCapStyle(Qt::FlatCap);
    QPainterPath bulb;
    bulb.moveTo(tip + along * 13.4);
    bulb.lineTo(tip + along * 17.6);
    QPainterPathStroker round;
    round.setWidth(4.6);
    round.setCapStyle(Qt::RoundCap);
    QPainterPath collar;
    collar.moveTo(tip + along * 11.8 + QPointF(along.y(), -along.x()) * 3.6);
    collar.lineTo(tip + along * 11.8 - QPointF(along.y(), -along.x()) * 3.6);
    QPainterPathStroker bar;
    bar.setWidth(1.8);
    bar.setCapStyle(Qt::RoundCap);

    const QPainterPath body = thin.createStroke(outline)
                                  .united(wide.createStroke(tube))
                                  .united(round.createStroke(bulb))
                                  .united(bar.createStroke(collar));
    p.strokePath(body, Pen(kCursorRim, 2));
    p.fillPath(body, kCursorInk);
    // The glass: light inside the tube, so the dropper reads on dark ground too.
    QPainterPath glass;
    glass.moveTo(tip + along * 4.6);
    glass.lineTo(tip + along * 10.2);
    p.strokePath(glass, Pen(QColor(200, 220, 245), 1.4));
    p.setPen(Qt::NoPen);
    p.setBrush(kCursorInk);
    p.drawRect(QRectF(0, 15, 1, 1));
}

// ---- cursors

void DrawZoomCursor(QPainter& p, int sign)
{
    // The lens is centred on the hot spot (6, 5).
    const QPointF centre(6.5, 5.5);
    const qreal radius = 4.3;
    const QPointF out(std::numbers::sqrt2 / 2, std::numbers::sqrt2 / 2);
    QPainterPath handle;
    handle.moveTo(centre + out * (radius + 1));
    handle.lineTo(QPointF(14.2, 13.2));
    QPainterPath ring;
    ring.addEllipse(centre, radius, radius);
    QPainterPath sign_;
    sign_.moveTo(centre + QPointF(-2.2, 0));
    sign_.lineTo(centre + QPointF(2.2, 0));
    if (sign > 0)
    {
        sign_.moveTo(centre + QPointF(0, -2.2));
        sign_.lineTo(centre + QPointF(0, 2.2));
    }
    // Clear glass: a faint white so the plus or minus reads on dark images.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 150));
    p.drawEllipse(centre, radius, radius);
    p.strokePath(handle, Pen(kCursorRim, 4.6));
    p.strokePath(ring, Pen(kCursorRim, 3.4));
    p.strokePath(handle, Pen(kCursorInk, 2.6));
    p.strokePath(ring, Pen(kCursorInk, 1.4));
    p.strokePath(sign_, Pen(kCursorInk, 1.2));
}

// The ordinary pointer, its tip on pixel (0, 0).
QPainterPath PointerShape(qreal scale)
{
    const QPointF points[] = {{0.5, 0.5},  {0.5, 13.2}, {3.6, 10.3}, {5.9, 15.3},
                              {8.1, 14.3}, {5.9, 9.5},  {10.2, 9.5}};
    QPainterPath shape;
    shape.moveTo(points[0] * scale);
    for (const QPointF& point : points)
    {
        shape.lineTo(point * scale);
    }
    shape.closeSubpath();
    return shape;
}

void DrawArrowCursor(QPainter& p)
{
    FillCursor(p, PointerShape(1.0));
}

void DrawArrowHeadCursor(QPainter& p)
{
    // A pointer head without its tail, over a handle square: "drag this handle".
    QPainterPath head;
    head.moveTo(0.5, 0.5);
    head.lineTo(0.5, 9.5);
    head.lineTo(3.4, 6.6);
    head.lineTo(9.5, 6.6);
    head.closeSubpath();
    FillCursor(p, head);
    QPainterPath square;
    square.addRect(QRectF(8.5, 8.5, 5, 5));
    p.strokePath(square, Pen(kCursorRim, 3));
    p.fillPath(square, kCursorRim);
    p.strokePath(square, Pen(kCursorInk, 1));
}

void DrawExpandCursor(QPainter& p)
{
    // Four heads pointing away from the centre (8, 8): the marker opens into its region.
    const QPointF centre(8.5, 8.5);
    std::vector<QPainterPath> heads;
    std::vector<std::pair<QPainterPath, qreal>> spokes;
    for (const QPointF& corner : {QPointF(-1, -1), QPointF(1, -1), QPointF(1, 1), QPointF(-1, 1)})
    {
        const QPointF tip = centre + corner * 6.6;
        heads.push_back(ArrowHead(tip, corner, 5.2, 5.2));
        QPainterPath spoke;
        spoke.moveTo(centre + corner * 2.2);
        spoke.lineTo(tip - corner * 3.2);
        spokes.emplace_back(spoke, 1.4);
    }
    DrawCursorParts(p, heads, spokes);
}

void DrawPanCursor(QPainter& p)
{
    const QPointF centre(8.5, 8.5);
    QPainterPath shape = DoubleArrow(centre + QPointF(-6.6, 0), centre + QPointF(6.6, 0), 3.6, 5.2);
    shape = shape.united(DoubleArrow(centre + QPointF(0, -6.6), centre + QPointF(0, 6.6), 3.6, 5.2));
    FillCursor(p, shape.simplified());
}

void DrawDirectionalResizeCursor(QPainter& p)
{
    // Drawn for a pointer straight right of the region's centre; the control turns it to the pointer's angle.
    const QPointF centre(8.5, 8.5);
    FillCursor(p, DoubleArrow(centre + QPointF(-6.6, 0), centre + QPointF(6.6, 0), 4.2, 6.4).simplified());
}

void DrawRotationCursor(QPainter& p)
{
    // Three quarters of a circle about the hot spot, open towards the region's centre on the left, with a
    // head at each end: the region turns either way as the pointer moves round it.
    const QPointF centre(8.5, 8.5);
    const qreal radius = 5.4;
    const qreal open = 50; // half the gap, in degrees either side of the leftward direction
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    const qreal first = 180 + open + 22;
    const qreal last = 180 - open - 22;
    QPainterPath arc;
    arc.arcMoveTo(circle, first);
    arc.arcTo(circle, first, last + 360 - first);
    std::vector<QPainterPath> heads;
    for (const qreal end : {180 - open, 180 + open})
    {
        const qreal radians = end * std::numbers::pi / 180;
        const QPointF tip = centre + QPointF(std::cos(radians), -std::sin(radians)) * radius;
        // Anticlockwise on screen is the derivative of (cos t, -sin t); the upper end walks that way, the
        // lower end the other.
        const QPointF anticlockwise(-std::sin(radians), -std::cos(radians));
        heads.push_back(ArrowHead(tip, end < 180 ? anticlockwise : -anticlockwise, 4.2, 5.4));
    }
    DrawCursorParts(p, heads, {{arc, 1.6}});
}

// ---- the drop shadow's corner: exact greys, no painter

QImage DrawCorner()
{
    // The greys of the fourteen shadow rings, from the image edge outward; the surround is 191.
    static constexpr int kRing[14] = {144, 151, 157, 163, 168, 173, 177, 180, 183, 185, 187, 188, 189, 190};
    const auto grey = [](int distance) { return distance < 14 ? kRing[distance] : 191; };
    QImage corner(30, 30, QImage::Format_RGB32);
    for (int y = 0; y < 30; ++y)
    {
        for (int x = 0; x < 30; ++x)
        {
            int g = 191;
            if (x >= 15 && y < 15)
            {
                g = grey(x - 15);
            }
            else if (y >= 15 && x < 15)
            {
                g = grey(y - 15);
            }
            else if (x >= 15 && y >= 15)
            {
                g = grey(static_cast<int>(std::lround(std::hypot(x - 15.0, y - 15.0))));
            }
            corner.setPixel(x, y, qRgb(g, g, g));
        }
    }
    return corner;
}

struct Picture
{
    QString path;
    QSize size;
    std::function<void(QPainter&)> draw;
};

std::vector<Picture> Pictures()
{
    std::vector<Picture> pictures;
    const QSize tool(24, 24);
    const QSize small(16, 16);
    const auto addTool = [&](const QString& name, const std::function<void(QPainter&, const Palette&)>& draw)
    {
        pictures.push_back(
            {"icons/" + name + "_24_normal.png", tool, [draw](QPainter& p) { draw(p, kNormal); }});
        pictures.push_back(
            {"icons/" + name + "_24_active.png", tool, [draw](QPainter& p) { draw(p, kActive); }});
    };
    addTool("hand", DrawHand);
    addTool("magnifying_glass", [](QPainter& p, const Palette& pal) { DrawMagnifier(p, pal, 0); });
    addTool("magnifying_glass_zoom_in", [](QPainter& p, const Palette& pal) { DrawMagnifier(p, pal, 1); });
    addTool("magnifying_glass_zoom_out", [](QPainter& p, const Palette& pal) { DrawMagnifier(p, pal, -1); });
    addTool("inpreview", DrawInPreview);
    addTool("help", DrawHelp);

    // The file names' letters are historical; what counts is the mode each combo index selects.
    pictures.push_back(
        {"icons/split_none_24_normal.png", tool, [](QPainter& p) { DrawSplit(p, Original::None); }});
    pictures.push_back(
        {"icons/split_horizontal_AB_24_normal.png", tool, [](QPainter& p) { DrawSplit(p, Original::Top); }});
    pictures.push_back(
        {"icons/split_vertical_BA_24_normal.png", tool, [](QPainter& p) { DrawSplit(p, Original::Left); }});
    pictures.push_back({"icons/split_horizontal_BA_24_normal.png", tool,
                        [](QPainter& p) { DrawSplit(p, Original::Bottom); }});
    pictures.push_back(
        {"icons/split_vertical_AB_24_normal.png", tool, [](QPainter& p) { DrawSplit(p, Original::Right); }});

    pictures.push_back({"icons/color_picker_menu_16_normal.png", small, DrawColourMenu});
    pictures.push_back({"icons/eyedropper_16_normal.png", small, DrawEyedropper});
    pictures.push_back({"icons/reset_16.png", small, DrawReset});
    pictures.push_back({"icons/red_x_16.png", small, DrawRedX});
    pictures.push_back({"icons/radial_tool.png", tool, DrawRadialTool});
    pictures.push_back({"icons/planar_tool.png", tool, [](QPainter& p) { DrawPlanarTool(p, true); }});
    pictures.push_back({"icons/half_planar_tool.png", tool, [](QPainter& p) { DrawPlanarTool(p, false); }});

    pictures.push_back(
        {"cursors/magnifying_glass_zoom_in_16_cursor.png", small, [](QPainter& p) { DrawZoomCursor(p, 1); }});
    pictures.push_back({"cursors/magnifying_glass_zoom_out_16_cursor.png", small,
                        [](QPainter& p) { DrawZoomCursor(p, -1); }});
    pictures.push_back({"cursors/arrow_16_cursor.png", QSize(17, 17), DrawArrowCursor});
    pictures.push_back({"cursors/arrow_head_16_cursor.png", small, DrawArrowHeadCursor});
    pictures.push_back({"cursors/expand_16_cursor.png", small, DrawExpandCursor});
    pictures.push_back({"cursors/pan_16_cursor.png", small, DrawPanCursor});
    pictures.push_back({"cursors/rotation_16_cursor.png", small, DrawRotationCursor});
    pictures.push_back({"cursors/directional_resize_16_cursor.png", small, DrawDirectionalResizeCursor});
    return pictures;
}

QImage Draw(const Picture& picture)
{
    QImage image(picture.size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    picture.draw(painter);
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    // Drawing needs no display; the offscreen platform spares a caller from setting one.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool compare = arguments.size() == 3 && arguments.at(1) == QLatin1String("--compare");
    if (arguments.size() != 2 && !compare)
    {
        std::fprintf(stderr, "usage: draw_filter_pictures [--compare] <folder>\n");
        return 2;
    }
    const QDir folder(arguments.last());

    std::vector<std::pair<QString, QImage>> drawn;
    for (const Picture& picture : Pictures())
    {
        drawn.emplace_back(picture.path, Draw(picture));
    }
    drawn.emplace_back(QStringLiteral("corner.png"), DrawCorner());

    int failures = 0;
    for (const auto& [path, image] : drawn)
    {
        const QString file = folder.filePath(path);
        if (compare)
        {
            const QImage stored(file);
            if (stored.convertToFormat(image.format()) != image)
            {
                std::fprintf(stderr, "%s differs from its drawing\n", qPrintable(file));
                ++failures;
            }
            continue;
        }
        if (!QDir().mkpath(QFileInfo(file).path()) || !image.save(file, "PNG"))
        {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            ++failures;
        }
    }
    if (compare)
    {
        std::printf("%zu pictures compared, %d differ\n", drawn.size(), failures);
    }
    return failures == 0 ? 0 : 1;
}
