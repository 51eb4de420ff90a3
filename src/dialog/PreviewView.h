#pragma once

#include "dialog/RedrawReason.h"

#include <QElapsedTimer>
#include <QGraphicsView>
#include <QPoint>
#include <QPointF>
#include <QTimer>

class IHostAdapter;
class Preview;
class QMenu;

// The view of the preview scene. Its transform is a pure scale by the scene's zoom, so scene coordinates
// (image pixels) map to the viewport and the scroll bars cover the scaled image; the scene paints the
// rendered pixmaps itself, and the view draws only the zoom tool's band. It owns the user's navigation:
// preset zoom steps, fit, one-to-one, the wheel, the zoom tool's band, panning, the in-preview tool, the
// temporary tools of Space, Ctrl and Alt, holding the mouse button to see the unprocessed image, and
// recentring from the navigator. Every change of what is visible is reported once with geometryChanged.
// Keys arrive through the dialog, which filters them for the whole application. GUI thread only.
class PreviewView : public QGraphicsView
{
    Q_OBJECT

public:
    // The zoom steps, largest first.
    static constexpr double ZoomSteps[25] = {32,     16,   12,     8,    7,      6,     5,     4,     3,
                                             2,      1,    0.6667, 0.5,  0.3333, 0.25,  0.167, 0.125, 0.0833,
                                             0.0625, 0.05, 0.04,   0.03, 0.02,   0.015, 0.01};

    PreviewView(IHostAdapter* adapter, QGraphicsScene* scene, QWidget* parent = nullptr);

    // After the dialog moved on to the next image of a batch.
    void ResetForNewImage();
    void UpdateCursor();
    // The band's corners in viewport pixels, ordered and clamped to the image as shown.
    void GetBandRect(QPoint& topLeft, QPoint& bottomRight) const;
    double Zoom() const;

    IHostAdapter* adapter;
    // Invalid until the first wheel event: a clock never started counts as long ago.
    QElapsedTimer wheelClock;
    QPointF wheelAnchor;
    QPoint bandStart;
    QPoint bandEnd;
    bool bandActive = false;
    // 1 hand, 2 zoom in, 4 in-preview; 0 until one is chosen.
    int selectedTool = 0;
    // The tool in effect: the selected one, or a temporary one (1 with Space, 2 with Ctrl over the hand, 3
    // with Alt).
    int activeTool = 0;
    // Set by the dialog right after making the view; not owned.
    QMenu* contextMenu = nullptr;
    QTimer bandTimer;
    int dashPhase = 0;
    QElapsedTimer dashClock;
    qint64 nextDashStep = -100;

signals:
    void geometryChanged(RedrawReason reason);

public slots:
    void ZoomIn();
    void ZoomOut();
    void ZoomFit();
    void ZoomOneToOne();
    void ZoomInArea(QPoint topLeft, QPoint bottomRight);
    void recenterView(double rx, double ry);
    void useHandDrag();
    void useZoomTool();
    void useInPreviewTool();
    void setZoomLevel(double zoom);
    void spacePressed();
    void spaceReleased();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    Preview* Scene() const;
    // Sets the zoom and the matching transform; the caller reports the change once, when it is complete.
    void ApplyZoom(double zoom);
    void EmitChanged();
    double StepUp(double zoom) const;
    double StepDown(double zoom) const;
    // The zoom that makes the viewport rectangle between a and b fill the view, and the scene point at its
    // centre.
    double AreaZoom(const QPoint& a, const QPoint& b, QPointF& centre) const;
    void ShowOriginal(bool show);
    bool SpaceHeld() const;

    // Scrolls made by the view's own operations are part of the change those operations report.
    int quietScrolls = 0;
};
