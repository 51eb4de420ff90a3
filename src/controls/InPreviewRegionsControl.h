#pragma once

#include "controls/InPreviewParameterControl.h"
#include "image/RandomGenerator.h"
#include "image/VlRect.h"
#include "render/RegionList.h"

#include <QBrush>
#include <QPen>
#include <QPointF>

#include <memory>

class FilterDialog;
class QTimeLine;
class QToolButton;

// The editor of a region-list parameter (the blur regions "HVre" or the vignette regions "HVvp"). As a
// widget it is a button panel: add a radial, planar or half-planar region, delete the active one, reset,
// and a press-and-hold Show Mask. As a graphics item on the preview scene it draws the regions in image
// pixels and lets the user pick, move, stretch, rotate and feather them; sizes that must look the same at
// every zoom are divided by the scene's "zoom" property (screen pixels per image pixel).
//
// The control's own RegionList is the master while the user edits: every edit changes the list and then
// reports its whole text with ValueChanged; a broadcast replaces the list silently. Region actions end with
// AddUndoStep() and then ActionExecuted(); a drag reports every move and adds one undo step at the release.
// GUI thread only.
class InPreviewRegionsControl : public InPreviewParameterControl
{
    Q_OBJECT

public:
    // owner is only remembered; colour is the base colour of the pens and fills.
    InPreviewRegionsControl(int key, FilterDialog* owner, QColor colour, QWidget* extraWidget, int displayModeKey,
                            int normalDisplayValue, int maskDisplayValue);
    ~InPreviewRegionsControl() override;

    QVector<int> GetKeys() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // 0 add radial, 1 add planar, 2 add half-planar, 3 delete the current region, 4 reset.
    void PerformRegionAction(int action);
    void BuildRegionPens(const QColor& colour);
    static QToolButton* CreatePanelButton(const QString& text, const QString& iconPath, const QString& toolTip);
    // Draws region with its size scaled by expansion (0 a marker at the centre, 1 full size).
    void DrawRegion(QPainter* painter, const SingleRegion& region, float expansion, float zoom,
                    const VlRect& image) const;
    void RegionHandleToolTip(const std::shared_ptr<SingleRegion>& region, int handle);
    void RegionHandleCursor(const std::shared_ptr<SingleRegion>& region, int handle, QPointF position);

    // The scene's zoom as it is (0 before the scene has one), and as the sizes use it (at least 0.001).
    double SceneZoom() const;
    float SizeZoom() const;

    // For the dialog's layout and for tests.
    const RegionList& Regions() const { return regions; }
    QToolButton* RadialButton() const { return radialButton; }
    QToolButton* PlanarButton() const { return planarButton; }
    QToolButton* HalfPlanarButton() const { return halfPlanarButton; }
    QToolButton* DeleteButton() const { return deleteButton; }
    QToolButton* ShowMaskButton() const { return showMaskButton; }
    QToolButton* ResetButton() const { return resetButton; }
    bool IsDragging() const { return dragging; }
    double AnimationProgress() const { return animationProgress; }
    const QPen& Pen(int index) const { return *pens[index]; }
    const QBrush& HandleFill() const { return handleFill; }
    const QBrush& ActiveHandleFill() const { return activeHandleFill; }
    // The alpha the handles of region are drawn with at zoom.
    static float HandleAlpha(const SingleRegion& region, const VlRect& image, float zoom);

signals:
    void AddUndoStep();
    void ActionExecuted();

public slots:
    void RadialButtonClicked(bool checked);
    void PlanarButtonClicked(bool checked);
    void HalfPlanarButtonClicked(bool checked);
    void DeleteButtonClicked(bool checked);
    void ResetButtonClicked(bool checked);
    void ShowMaskButtonPressed();
    void ShowMaskButtonReleased();
    void SetAnimationFrame(int frame);
    void SetVisible(bool visible);
    void SetValueWithKey(int key, QVariant value) override;

public:
    // One handler each for the widget and the graphics item, which declare them alike.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The mouse on the preview belongs to the graphics item; the panel widget keeps its own handlers.
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    using QWidget::mouseMoveEvent;
    using QWidget::mousePressEvent;
    using QWidget::mouseReleaseEvent;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;

private:
    void ApplyEnableRule();
    void StartAnimation();
    void ReportRegions();
    void SetMaskShown(bool shown);
    static VlRect ImageRect();

    FilterDialog* owner;
    int key;
    int displayModeKey;
    int normalDisplayValue;
    int maskDisplayValue;
    RegionList regions;
    QPen outlinePen;
    QPen outlineActivePen;
    QPen outlineUnderPen;
    QPen outlineUnderActivePen;
    QPen featherPen;
    QPen featherActivePen;
    QPen featherUnderPen;
    QPen featherUnderActivePen;
    QPen handlePen;
    const QPen* pens[9] = {&outlinePen,     &outlineActivePen,      &outlineUnderPen,
                           &outlineUnderActivePen, &featherPen, &featherActivePen,
                           &featherUnderPen, &featherUnderActivePen, &handlePen};
    QBrush handleFill;
    QBrush activeHandleFill;
    QToolButton* radialButton = nullptr;
    QToolButton* planarButton = nullptr;
    QToolButton* halfPlanarButton = nullptr;
    QToolButton* deleteButton = nullptr;
    QToolButton* showMaskButton = nullptr;
    QToolButton* resetButton = nullptr;
    RandomGenerator random;
    QTimeLine* timeLine = nullptr;
    double animationProgress = 1.0;
    bool dragging = false;
    QPointF pressPosition;
    std::shared_ptr<SingleRegion> dragStartState;
    std::shared_ptr<SingleRegion> dragRegion;
    std::shared_ptr<SingleRegion> previousRegion;
    int hoverHandle = 0;
    int hoverIndex = -1;
    int pressedHandle = 0;
};
