#pragma once

#include "image/Image.h"
#include "image/VlRect.h"

#include <QFrame>
#include <QImage>
#include <QRect>
#include <QRectF>

#include <memory>

class IHostAdapter;

// The navigator beside the preview: a fixed 100 × 100 frame showing the whole image reduced, with a red box
// round the part the preview view shows; a click or drag recentres the view there. The pixels come from the
// host at their reduced size (from the image pyramid once it is built); transparency is shown over white and
// grey images on all three channels. Built by the first paint and by NewImage(). GUI thread only.
class ThumbnailWidget : public QFrame
{
    Q_OBJECT

public:
    explicit ThumbnailWidget(IHostAdapter* adapter);
    ~ThumbnailWidget() override;

    IHostAdapter* adapter;
    // The thumbnail buffer: RGB, three channels, no alpha.
    std::shared_ptr<Image<unsigned char>> thumbImage;
    // Views thumbImage's rows; released before or with it.
    std::shared_ptr<QImage> thumbQImage;
    // The red box in widget coordinates.
    QRectF box;
    // The reduced image inside the buffer, (x1, y1) its top-left corner and (x2, y2) its right and bottom
    // edges.
    QRect imageArea;
    VlRect sourceRect;
    bool built = false;
    bool buildFailed = false;

signals:
    // The clicked point as fractions of the image's width and height.
    void viewRecentered(double rx, double ry);

public slots:
    // The part of the image (image pixels) the view shows.
    void setCurrentRectangle(QRectF visible);
    void NewImage();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void Build();
    void Recentre(const QPointF& position);
};
