/*
 * Edits a list of image regions in two roles at once: a panel of buttons and an overlay painted in
 * image pixels on the preview scene. Buttons and the Delete, Backspace and Home keys end in
 * PerformRegionAction, which changes the list, reports its text and starts the animation. On the
 * overlay, a press on the current region starts a drag, while a press on another region makes that
 * one current. Painting follows the shared animation progress: the current region grows from a
 * marker to full size while the previous one shrinks. Screen sizes are divided by the scene's
 * zoom, so they look the same at every zoom.
 */
#include "controls/InPreviewRegionsControl.h"

#include "controls/PanelToolButton.h"
#include "filter/GeneralFilter.h"
#include "image/IHostAdapter.h"
#include "render/RadialRegion.h"

#include <QApplication>
#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QTimeLine>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <numbers>

namespace
{
// The add buttons are disabled from this many regions on.
constexpr int regionLimit = 20;
// New regions land within this many screen pixels of their type's default centre, each way.
constexpr float scatterScreenPixels = 30.0f;
// How far beyond the regions' overlay the item may paint, in screen pixels.
constexpr float paintMarginScreenPixels = 40.0f;
// Handles are 11 and markers 14 screen pixels across.
constexpr float handleHalfSide = 5.5f;
constexpr float markerHalfSide = 7.0f;

QColor Opaque(int r, int g, int b)
{
    return QColor(r, g, b, 255);
}

// A cosmetic pen keeps its width in screen pixels however the view is scaled, so outlines stay
// thin at high zoom. A dash of 0 leaves the line solid.
QPen CosmeticPen(qreal width, const QColor& colour, qreal dash = 0)
{
    QPen pen(colour);
    pen.setWidthF(width);
    pen.setCosmetic(true);
    if (dash > 0)
    {
        pen.setDashPattern({dash, dash});
    }
    return pen;
}

// The coordinates run from 0 to 1 over the bounding box of whatever shape is filled, so one brush
// serves handles of every position and size.
QBrush VerticalGradient(const QColor& top, const QColor& bottom)
{
    QLinearGradient gradient(0, 0, 0, 1);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    return QBrush(gradient);
}

// The gradient of fill with every stop's alpha replaced.
QBrush Faded(const QBrush& fill, float alpha)
{
    // A brush without a gradient comes back unchanged, so alpha has no effect on it.
    const QGradient* gradient = fill.gradient();
    if (gradient == nullptr)
    {
        return fill;
    }
    // The gradient belongs to the brush and is read-only here, so a new one is built with the same
    // stops. It repeats the top-to-bottom direction of VerticalGradient, because the direction of
    // fill is not copied.
    QLinearGradient faded(0, 0, 0, 1);
    faded.setCoordinateMode(QGradient::ObjectBoundingMode);
    for (const QGradientStop& stop : gradient->stops())
    {
        QColor colour = stop.second;
        colour.setAlphaF(alpha);
        faded.setColorAt(stop.first, colour);
    }
    return QBrush(faded);
}

// The cursors of the overlay, made once after the application object exists and shared by every control.
struct RegionCursors
{
    QCursor expand;
    QCursor arrowHead;
    QCursor pan;
    QCursor arrow;
    // Turned to the pointer's angle for each cursor made from them.
    QPixmap rotation{QStringLiteral(":/cursors/rotation_16_cursor.png")};
    QPixmap resize{QStringLiteral(":/cursors/directional_resize_16_cursor.png")};

    static const RegionCursors& Get()
    {
        // Built on the first call and kept until the program ends. QPixmap needs a running GUI
        // application, so Get must not be called from static initialisers.
        static const RegionCursors cursors;
        return cursors;
    }

private:
    RegionCursors()
    {
        const QPixmap expandPicture(QStringLiteral(":/cursors/expand_16_cursor.png"));
        // The hot spot is the middle of the picture, while the two arrow cursors below point with
        // their top left corner.
        expand = QCursor(expandPicture, expandPicture.width() / 2, expandPicture.height() / 2);
        arrowHead = QCursor(QPixmap(QStringLiteral(":/cursors/arrow_head_16_cursor.png")), 0, 0);
        const QPixmap panPicture(QStringLiteral(":/cursors/pan_16_cursor.png"));
        pan = QCursor(panPicture, panPicture.width() / 2, panPicture.height() / 2);
        arrow = QCursor(QPixmap(QStringLiteral(":/cursors/arrow_16_cursor.png")), 0, 0);
    }
};

// The rotation of a radial, planar or half-planar region; 0 for regions without one.
float RegionAngle(const SingleRegion& region)
{
    // The cast matches RadialRegion and types derived from it; a null result means the region has
    // no angle.
    const auto* rotated = dynamic_cast<const RadialRegion*>(&region);
    return rotated != nullptr ? rotated->angle : 0.0f;
}

// A handle or marker of halfSide around centre: round on radial regions, a rounded square on the others.
void DrawHandleShape(QPainter* painter, QPointF centre, float halfSide, bool radial)
{
    const QRectF square(centre.x() - halfSide, centre.y() - halfSide, 2 * halfSide, 2 * halfSide);
    if (radial)
    {
        painter->drawEllipse(square);
    }
    else
    {
        // Relative radii are percentages of half the side: 50 on a handle with half side 5.5 gives
        // corners of radius 2.75.
        painter->drawRoundedRect(square, 50, 50, Qt::RelativeSize);
    }
}

QCursor TurnedCursor(const QPixmap& picture, float angle)
{
    // The turned picture is as large as the rotated bounds, so a 16 by 16 picture at 45 degrees
    // becomes roughly 23 wide. The hot spot must therefore come from the turned size, or the
    // cursor would drift off the pointer as the angle changes.
    const QPixmap turned = picture.transformed(QTransform().rotateRadians(angle), Qt::SmoothTransformation);
    return QCursor(turned, turned.width() / 2, turned.height() / 2);
}
} // namespace

InPreviewRegionsControl::InPreviewRegionsControl(int key, FilterDialog* owner, QColor colour, QWidget* extraWidget,
                                                 int displayModeKey, int normalDisplayValue, int maskDisplayValue)
    : owner(owner),
      key(key),
      displayModeKey(displayModeKey),
      normalDisplayValue(normalDisplayValue),
      maskDisplayValue(maskDisplayValue)
{
    regions.Clear();

    resetButton = CreatePanelButton(QString(), QStringLiteral(":/icons/reset_16.png"),
                                    tr("Reset to a single region in the default position."));
    connect(resetButton, &QToolButton::clicked, this, &InPreviewRegionsControl::ResetButtonClicked);
    deleteButton =
        CreatePanelButton(QString(), QStringLiteral(":/icons/red_x_16.png"), tr("Delete the active region"));
    connect(deleteButton, &QToolButton::clicked, this, &InPreviewRegionsControl::DeleteButtonClicked);
    radialButton =
        CreatePanelButton(tr("Add Radial"), QStringLiteral(":/icons/radial_tool.png"), tr("Add radial shape"));
    connect(radialButton, &QToolButton::clicked, this, &InPreviewRegionsControl::RadialButtonClicked);
    planarButton =
        CreatePanelButton(tr("Add Planar"), QStringLiteral(":/icons/planar_tool.png"), tr("Add planar shape"));
    connect(planarButton, &QToolButton::clicked, this, &InPreviewRegionsControl::PlanarButtonClicked);
    halfPlanarButton = CreatePanelButton(tr("Add Half"), QStringLiteral(":/icons/half_planar_tool.png"),
                                         tr("Add half planar shape (Halvo 1 planar shape)"));
    connect(halfPlanarButton, &QToolButton::clicked, this, &InPreviewRegionsControl::HalfPlanarButtonClicked);
    showMaskButton =
        CreatePanelButton(tr("Show Mask"), QString(), tr("Press and hold this button to show the mask."));
    // Uses pressed and released instead of clicked, because the mask shows only while the button
    // is held.
    connect(showMaskButton, &QToolButton::pressed, this, &InPreviewRegionsControl::ShowMaskButtonPressed);
    connect(showMaskButton, &QToolButton::released, this, &InPreviewRegionsControl::ShowMaskButtonReleased);

    auto* resetAndDelete = new QVBoxLayout;
    resetAndDelete->addWidget(resetButton);
    resetAndDelete->addWidget(deleteButton);
    auto* addRow = new QHBoxLayout;
    addRow->addLayout(resetAndDelete);
    addRow->addWidget(radialButton);
    addRow->addWidget(planarButton);
    addRow->addWidget(halfPlanarButton);
    // The three add buttons share the width of the widest one, so translated texts of different
    // lengths still give an even row.
    const int addWidth = std::max({radialButton->sizeHint().width(), planarButton->sizeHint().width(),
                                   halfPlanarButton->sizeHint().width()});
    radialButton->setMinimumWidth(addWidth);
    planarButton->setMinimumWidth(addWidth);
    halfPlanarButton->setMinimumWidth(addWidth);
    addRow->setSpacing(0);
    addRow->setContentsMargins(0, 0, 0, 0);
    auto* top = new QVBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    auto* maskRow = new QHBoxLayout;
    maskRow->addWidget(showMaskButton);
    maskRow->addStretch();
    if (extraWidget != nullptr)
    {
        maskRow->addWidget(extraWidget);
    }
    top->addLayout(maskRow);
    top->addLayout(addRow);
    setLayout(top);

    // Without this the graphics item gets no hover events, and hoverMoveEvent would never set the
    // cursor, the tool tip or the highlight.
    setAcceptHoverEvents(true);

    // Starts at the end of the animation, so the first paint shows the current region at full
    // size.
    animationProgress = 1.0;
    timeLine = new QTimeLine(200, this);
    // Frames are percentages of the 200 ms run; SetAnimationFrame turns them into 0 to 1.
    timeLine->setFrameRange(0, 100);
    connect(timeLine, &QTimeLine::frameChanged, this, &InPreviewRegionsControl::SetAnimationFrame);

    BuildRegionPens(colour);
    // The overlay is faint until the panel has the keyboard focus; the focus handlers keep the
    // same two values. Both base classes have a hasFocus, hence the explicit QWidget.
    setOpacity(QWidget::hasFocus() ? 1.0 : 0.3);
}

InPreviewRegionsControl::~InPreviewRegionsControl() = default;

QToolButton* InPreviewRegionsControl::CreatePanelButton(const QString& text, const QString& iconPath,
                                                        const QString& toolTip)
{
    // Made without a parent; the button gets one when the layout that holds it is set on the
    // panel.
    auto* button = new PanelToolButton;
    if (!iconPath.isEmpty())
    {
        const QPixmap picture(iconPath);
        button->setIcon(QIcon(picture));
        button->setIconSize(picture.size());
    }
    button->setText(text);
    button->setToolTip(toolTip);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setMaximumWidth(80);
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Minimum);
    return button;
}

void InPreviewRegionsControl::BuildRegionPens(const QColor& colour)
{
    // Alpha is dropped, so the pens are opaque. For a colour of 200, 100, 50, dark is 160, 80, 40,
    // darkHalf is 80, 40, 20 and half is 100, 50, 25. The active pens use base and half, the
    // others dark and darkHalf.
    const QColor base = Opaque(colour.red(), colour.green(), colour.blue());
    const QColor dark = Opaque(int(colour.red() * 0.8), int(colour.green() * 0.8), int(colour.blue() * 0.8));
    const QColor darkHalf = Opaque(dark.red() / 2, dark.green() / 2, dark.blue() / 2);
    const QColor half = Opaque(colour.red() / 2, colour.green() / 2, colour.blue() / 2);

    outlinePen = CosmeticPen(1, dark);
    outlineActivePen = CosmeticPen(1, base);
    // The under pens are twice as wide and darker. DrawRegion draws them first, which leaves a
    // dark edge around the thinner line on top.
    outlineUnderPen = CosmeticPen(2, darkHalf);
    outlineUnderActivePen = CosmeticPen(2, half);
    // Dashes are in units of the pen width: both layers have 10-pixel dashes and gaps that coincide.
    featherPen = CosmeticPen(1, dark, 10);
    featherActivePen = CosmeticPen(1, base, 10);
    featherUnderPen = CosmeticPen(2, darkHalf, 5);
    featherUnderActivePen = CosmeticPen(2, half, 5);
    handlePen = CosmeticPen(1, Qt::black);
    handlePen.setCapStyle(Qt::RoundCap);

    handleFill = VerticalGradient(dark, darkHalf);
    activeHandleFill = VerticalGradient(base, half);
}

QVector<int> InPreviewRegionsControl::GetKeys()
{
    // Only the region list's key is given, although the mask button also reports values under
    // displayModeKey.
    return {key};
}

VlRect InPreviewRegionsControl::ImageRect()
{
    // With no filter or host the result is a default VlRect, so callers need no null checks of
    // their own.
    if (CurrentGeneralFilter == nullptr || CurrentGeneralFilter->host == nullptr)
    {
        return VlRect();
    }
    return CurrentGeneralFilter->host->GetImageRect();
}

double InPreviewRegionsControl::SceneZoom() const
{
    // Read through the meta-object, so the controls need none of the dialog's headers.
    const QGraphicsScene* preview = scene();
    // A scene without the property yields an invalid QVariant, which converts to 0, the same
    // result as having no scene.
    return preview != nullptr ? preview->property("zoom").toDouble() : 0.0;
}

float InPreviewRegionsControl::SizeZoom() const
{
    // The lower bound keeps the divisions by zoom finite. At zoom 0.5, a length of 30 screen
    // pixels becomes 60 image pixels.
    return std::max(0.001f, static_cast<float>(SceneZoom()));
}

void InPreviewRegionsControl::ApplyEnableRule()
{
    // Must run after each change of the list's length: with 19 regions the add buttons are still
    // enabled, with 20 they are not. Delete needs at least one region.
    const bool canAdd = regions.Count() < regionLimit;
    radialButton->setEnabled(canAdd);
    planarButton->setEnabled(canAdd);
    halfPlanarButton->setEnabled(canAdd);
    deleteButton->setEnabled(regions.Count() > 0);
}

void InPreviewRegionsControl::ReportRegions()
{
    emit ValueChanged(key, QVariant(regions.ToString()));
}

void InPreviewRegionsControl::PerformRegionAction(int action)
{
    // Remembered before the list changes, so paint can shrink this region while the new one grows.
    // The shared pointer keeps it alive even if the action removes it from the list.
    if (const std::shared_ptr<SingleRegion> current = regions.At(regions.currentIndex))
    {
        previousRegion = current;
    }
    const VlRect image = ImageRect();
    switch (action)
    {
    case 0:
    case 1:
    case 2:
        // Actions 0, 1 and 2 become region types 1, 2 and 3, so the two numberings have to stay in
        // step.
        if (const std::shared_ptr<SingleRegion> added = regions.AddRegion(action + 1))
        {
            const float c = scatterScreenPixels / SizeZoom();
            // Subtracting c centres the scatter on the default position. At zoom 0.5, c is 60
            // image pixels, so offsets of 0 to 120 become -60 to 60. Regions added one after
            // another thus rarely cover each other exactly.
            const auto [u, v] = random.RandomOffset(2 * c, 2 * c);
            added->SetCentrePixels(added->GetCentrePixels(image) + QPointF(u - c, v - c), image);
        }
        break;
    case 3:
        regions.DeleteCurrent();
        break;
    case 4:
    {
        const std::shared_ptr<SingleRegion> current = regions.At(regions.currentIndex);
        // The type is read before the list is cleared, so a reset keeps the kind of the current
        // region.
        int type = current ? current->GetType() : 0;
        regions.Clear();
        if (type == 0)
        {
            // With no current region to copy the type from, the host decides: planar if it has a
            // selection, otherwise radial.
            const bool selection = CurrentGeneralFilter != nullptr && CurrentGeneralFilter->host != nullptr &&
                                   CurrentGeneralFilter->host->HasSelection();
            type = selection ? SingleRegion::PlanarType : SingleRegion::RadialType;
        }
        regions.AddRegion(type);
        // A reset can come from the Home key in the middle of a drag. The dragged region is no
        // longer in the list, so the drag ends here and later mouse moves are ignored.
        dragging = false;
        dragRegion.reset();
        dragStartState.reset();
        break;
    }
    default:
        // An unknown action leaves before any report, undo step or focus change.
        return;
    }
    QWidget::setFocus(Qt::MouseFocusReason);
    StartAnimation();
    // The new list is reported before the undo step is requested, so listeners already have the
    // new value at that point.
    ReportRegions();
    emit AddUndoStep();
    prepareGeometryChange();
    ApplyEnableRule();
    emit ActionExecuted();
}

void InPreviewRegionsControl::StartAnimation()
{
    // A running animation goes on as it is rather than starting over.
    if (timeLine->state() != QTimeLine::Running)
    {
        timeLine->start();
    }
}

void InPreviewRegionsControl::RadialButtonClicked(bool)
{
    PerformRegionAction(0);
}

void InPreviewRegionsControl::PlanarButtonClicked(bool)
{
    PerformRegionAction(1);
}

void InPreviewRegionsControl::HalfPlanarButtonClicked(bool)
{
    PerformRegionAction(2);
}

void InPreviewRegionsControl::DeleteButtonClicked(bool)
{
    PerformRegionAction(3);
}

void InPreviewRegionsControl::ResetButtonClicked(bool)
{
    PerformRegionAction(4);
}

void InPreviewRegionsControl::SetMaskShown(bool shown)
{
    // setDown changes the look without emitting pressed or released, so this cannot call the slots
    // again. It is needed for the M key, where the mouse has not pushed the button.
    if (showMaskButton->isDown() != shown)
    {
        showMaskButton->setDown(shown);
    }
}

void InPreviewRegionsControl::ShowMaskButtonPressed()
{
    emit ValueChanged(displayModeKey, QVariant(maskDisplayValue));
    QWidget::setFocus(Qt::MouseFocusReason);
    SetMaskShown(true);
}

void InPreviewRegionsControl::ShowMaskButtonReleased()
{
    emit ValueChanged(displayModeKey, QVariant(normalDisplayValue));
    SetMaskShown(false);
}

void InPreviewRegionsControl::SetAnimationFrame(int frame)
{
    animationProgress = frame * 0.01f;
    QGraphicsItem::update();
}

void InPreviewRegionsControl::SetVisible(bool visible)
{
    // Shows or hides the overlay only; the button panel is a widget and keeps its own visibility.
    QGraphicsItem::setVisible(visible);
}

void InPreviewRegionsControl::SetValueWithKey(int key, QVariant value)
{
    if (key != this->key)
    {
        return;
    }
    regions.FromString(value.toString());
    ApplyEnableRule();
}

void InPreviewRegionsControl::keyPressEvent(QKeyEvent* event)
{
    // Auto-repeats are left out, so holding M switches the mask on once and keyReleaseEvent
    // switches it off.
    if (event->key() == Qt::Key_M && !event->isAutoRepeat())
    {
        event->accept();
        ShowMaskButtonPressed();
        return;
    }
    const std::shared_ptr<SingleRegion> current = regions.At(regions.currentIndex);
    QPointF step;
    switch (event->key())
    {
    case Qt::Key_Left:
        step = QPointF(-1, 0);
        break;
    case Qt::Key_Right:
        step = QPointF(1, 0);
        break;
    case Qt::Key_Up:
        step = QPointF(0, -1);
        break;
    case Qt::Key_Down:
        step = QPointF(0, 1);
        break;
    default:
        break;
    }
    // A null step means that no arrow key was pressed.
    if (!step.isNull() && current)
    {
        event->accept();
        // While the overlay is hidden the arrow keys are still accepted, but they move nothing the
        // user cannot see.
        if (QGraphicsItem::isVisible())
        {
            // One screen pixel, three for an auto-repeat.
            const float s = (event->isAutoRepeat() ? 3.0f : 1.0f) / SizeZoom();
            const VlRect image = ImageRect();
            current->SetCentrePixels(current->GetCentrePixels(image) + step * s, image);
            ReportRegions();
        }
        return;
    }
    // The base handler ignores the event, which lets Qt offer unused keys to the parent widget.
    QGraphicsItem::keyPressEvent(event);
}

void InPreviewRegionsControl::keyReleaseEvent(QKeyEvent* event)
{
    // A held key can produce auto-repeated releases too; skipping them deletes one region per real
    // key stroke.
    if (!event->isAutoRepeat())
    {
        switch (event->key())
        {
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            PerformRegionAction(3);
            break;
        case Qt::Key_Home:
            PerformRegionAction(4);
            break;
        case Qt::Key_M:
            ShowMaskButtonReleased();
            break;
        default:
            break;
        }
    }
    QGraphicsItem::keyReleaseEvent(event);
}

void InPreviewRegionsControl::focusInEvent(QFocusEvent*)
{
    setOpacity(1.0);
}

void InPreviewRegionsControl::focusOutEvent(QFocusEvent*)
{
    setOpacity(0.3);
}

QRectF InPreviewRegionsControl::boundingRect() const
{
    const VlRect image = ImageRect();
    // The bounds depend on the regions, so code that moves or resizes them also calls
    // prepareGeometryChange. The margin leaves room for handles and markers: at zoom 0.5 it is 80
    // image pixels on each side. The image is included whenever it is not empty, and stands alone
    // if the overlay is empty.
    VlRect r = regions.GetOverlayRect(image);
    r.Inflate(static_cast<int>(paintMarginScreenPixels / SizeZoom()));
    VlRect u = r;
    if (u.IsEmpty())
    {
        u = image;
    }
    else if (!image.IsEmpty())
    {
        u = r.Union(image);
    }
    return QRectF(u.left, u.top, u.right - u.left, u.bottom - u.top);
}

float InPreviewRegionsControl::HandleAlpha(const SingleRegion& region, const VlRect& image, float zoom)
{
    float fade = 0.0f;
    if (region.GetType() == SingleRegion::RadialType)
    {
        fade = RadiusHandleFade(static_cast<const RadialRegion&>(region), image, zoom);
    }
    // A fade of 0 gives alpha 1, 0.5 gives 0.6 and 1 gives 0.2, so fully faded handles stay
    // faintly visible. Other types than radial have no fade and get 1.
    return 1.0f - 0.8f * fade;
}

void InPreviewRegionsControl::DrawRegion(QPainter* painter, const SingleRegion& region, float expansion, float zoom,
                                         const VlRect& image) const
{
    QPainterPath inner;
    QPainterPath outer;
    QPolygonF handles;
    QPointF centre;
    region.GetOverlayPaths(inner, outer, handles, centre, expansion, image);
    const int h = region.activeHandle;
    const bool radial = region.GetType() == SingleRegion::RadialType;

    // Below this size only the centre marker is drawn, which covers collapsed regions and the
    // first frame of the animation.
    if (expansion >= 0.01f)
    {
        painter->setBrush(Qt::NoBrush);
        // Handle 3 is the outline and 4 the feather line; the one under the pointer gets the
        // brighter pens.
        painter->setPen(h == 3 ? outlineUnderActivePen : outlineUnderPen);
        painter->drawPath(inner);
        painter->setPen(h == 3 ? outlineActivePen : outlinePen);
        painter->drawPath(inner);
        painter->setPen(h == 4 ? featherUnderActivePen : featherUnderPen);
        painter->drawPath(outer);
        painter->setPen(h == 4 ? featherActivePen : featherPen);
        painter->drawPath(outer);

        const float alpha = HandleAlpha(region, image, zoom);
        QPen pen = handlePen;
        QColor penColour = pen.color();
        penColour.setAlphaF(alpha);
        pen.setColor(penColour);
        const QBrush fill = Faded(handleFill, alpha);
        const QBrush activeFill = Faded(activeHandleFill, alpha);
        const float s = handleHalfSide / zoom;
        painter->setPen(pen);
        for (int i = 0; i < handles.size(); ++i)
        {
            // Handle numbers 5 to 8 stand for the points 0 to 3, so activeHandle 6 highlights
            // point 1. Smaller numbers give a negative index and highlight none.
            painter->setBrush(i == h - 5 ? activeFill : fill);
            DrawHandleShape(painter, handles[i], s, radial);
        }
        return;
    }

    painter->setPen(handlePen);
    painter->setBrush(h == 1 ? activeHandleFill : handleFill);
    DrawHandleShape(painter, centre, markerHalfSide / zoom, radial);
}

void InPreviewRegionsControl::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // Checks the raw zoom, because SizeZoom would turn 0 into 0.001 and make a handle's half side
    // 5500 image pixels.
    if (SceneZoom() == 0.0)
    {
        return;
    }
    painter->setRenderHint(QPainter::Antialiasing);
    const VlRect image = ImageRect();
    const float z = SizeZoom();
    for (int i = 0; i < regions.Count(); ++i)
    {
        painter->save();
        // Regions other than the current one get expansion 0 and appear as markers.
        DrawRegion(painter, *regions.At(i), i == regions.currentIndex ? float(animationProgress) : 0.0f, z, image);
        painter->restore();
    }
    // The two sizes add up to 1: at progress 0.25 the current region is drawn at 0.25 and the
    // previous one at 0.75. Once the animation is practically over, the reference is dropped.
    if (previousRegion && animationProgress < 0.99)
    {
        DrawRegion(painter, *previousRegion, float(1.0 - animationProgress), z, image);
    }
    else
    {
        previousRegion.reset();
    }
}

void InPreviewRegionsControl::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    pressedHandle = 0;
    const QPointF p = event->pos();
    const VlRect image = ImageRect();
    // HitTest returns the region's index, negative for a miss, and writes the handle it found to
    // pressedHandle, which the whole drag then uses.
    const int idx = regions.HitTest(p, image, SizeZoom(), pressedHandle);
    if (idx < 0)
    {
        // A press on empty space gives up the focus, which dims the overlay, and ignoring the
        // event passes it to whatever lies beneath.
        QWidget::clearFocus();
        event->ignore();
        return;
    }
    if (idx == regions.currentIndex)
    {
        const std::shared_ptr<SingleRegion> region = regions.At(idx);
        dragging = region->SetActiveHandle(p, pressedHandle, image);
        if (dragging)
        {
            dragRegion = region;
            // Drag gets this copy and the press position on every move, so each result can be
            // worked out from the start of the drag instead of from the previous move.
            dragStartState = std::shared_ptr<SingleRegion>(region->Clone());
            pressPosition = p;
        }
    }
    else
    {
        // A press on another region only selects and expands it; dragging it takes a second press.
        previousRegion = regions.At(regions.currentIndex);
        regions.SetCurrentIndex(idx);
        StartAnimation();
        prepareGeometryChange();
    }
    QWidget::setFocus(Qt::MouseFocusReason);
    event->accept();
}

void InPreviewRegionsControl::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // Moves also arrive after a press that merely selected a region; dragRegion is only set while
    // dragging is true.
    if (!dragging)
    {
        return;
    }
    const QPointF p = event->pos();
    dragRegion->Drag(p, event->modifiers(), pressPosition, *dragStartState, ImageRect());
    prepareGeometryChange();
    QGraphicsItem::update();
    ReportRegions();
    // Uses the handle from the press, not a new hit test, so the cursor keeps its kind and only
    // its angle follows the pointer.
    RegionHandleCursor(dragRegion, pressedHandle, p);
}

void InPreviewRegionsControl::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    if (!dragging)
    {
        return;
    }
    // The region's highlight is cleared before the pointer to it is released.
    dragRegion->ClearActiveHandle(event->pos(), ImageRect());
    dragRegion.reset();
    dragStartState.reset();
    dragging = false;
    pressedHandle = 0;
    emit AddUndoStep();
}

void InPreviewRegionsControl::hoverMoveEvent(QGraphicsSceneHoverEvent* event)
{
    // Clears the highlights of all regions first, so that at most the one under the pointer is set
    // again below.
    regions.ClearActiveHandles();
    int h = 0;
    const QPointF p = event->pos();
    const int idx = regions.HitTest(p, ImageRect(), SizeZoom(), h);
    if (idx == -1)
    {
        RegionHandleToolTip(nullptr, h);
        RegionHandleCursor(nullptr, h, p);
    }
    else
    {
        const std::shared_ptr<SingleRegion> region = regions.At(idx);
        region->activeHandle = h;
        region->Validate();
        RegionHandleCursor(region, h, p);
        RegionHandleToolTip(region, h);
    }
    // Hover events come with every small movement; a repaint is needed only when the region or the
    // handle under the pointer has changed.
    if (idx != hoverIndex || h != hoverHandle)
    {
        hoverIndex = idx;
        hoverHandle = h;
        QGraphicsItem::update();
    }
}

void InPreviewRegionsControl::RegionHandleToolTip(const std::shared_ptr<SingleRegion>& region, int handle)
{
    const bool radial = region && region->GetType() == SingleRegion::RadialType;
    QString tip;
    // Handle 1 is a collapsed region's marker, 2 the body, 3 the outline, 4 the feather line and 5
    // to 8 the drag points. For 0 the tip stays empty, which removes the previous one.
    switch (handle)
    {
    case 1:
        tip = tr("Click to expand this collapsed region");
        break;
    case 2:
        tip = tr("Click to drag this region");
        break;
    case 3:
        tip = radial ? tr("Drag to stretch or shrink the region") : tr("Drag to rotate this region");
        break;
    case 4:
        tip = tr("Drag to increase or decrease feathering");
        break;
    case 5:
    case 6:
    case 7:
    case 8:
        tip = radial ? tr("Drag to stretch and rotate this region") : tr("Click to drag this region");
        break;
    default:
        break;
    }
    QGraphicsItem::setToolTip(tip);
}

void InPreviewRegionsControl::RegionHandleCursor(const std::shared_ptr<SingleRegion>& region, int handle,
                                                 QPointF position)
{
    const RegionCursors& cursors = RegionCursors::Get();
    const bool radial = region && region->GetType() == SingleRegion::RadialType;
    const VlRect image = ImageRect();
    switch (handle)
    {
    case 1:
        QGraphicsItem::setCursor(cursors.expand);
        break;
    case 2:
        QGraphicsItem::setCursor(cursors.pan);
        break;
    case 3:
        // The outline of a radial region stretches it, so it gets the resize cursor; on the other
        // types it rotates the region. Without a region the picture is not turned.
        QGraphicsItem::setCursor(TurnedCursor(radial ? cursors.resize : cursors.rotation,
                                              region ? region->GetPointerAngle(position, image) : 0.0f));
        break;
    case 4:
    {
        float angle = 0.0f;
        if (region)
        {
            // Around a radial region the resize arrow follows the pointer's angle. The other types
            // have straight feather lines, so the arrow gets one fixed turn: a quarter turn plus
            // the region's angle, which is 90 degrees for an angle of 0.
            angle = radial ? region->GetPointerAngle(position, image)
                           : std::numbers::pi_v<float> / 2 + RegionAngle(*region);
        }
        QGraphicsItem::setCursor(TurnedCursor(cursors.resize, angle));
        break;
    }
    case 5:
    case 6:
    case 7:
    case 8:
        QGraphicsItem::setCursor(cursors.arrowHead);
        break;
    default:
        QGraphicsItem::setCursor(cursors.arrow);
        break;
    }
}
