#pragma once

#include "dialog/PreviewTile.h"
#include "filter/GeneralFilter.h"
#include "support/TemporarySettingsStore.h"
#include "support/image/FakeHostAdapter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>

#include <memory>

namespace preview_test
{

// The live Halvo filter over a fake host for one test, with its factory parameters and an empty settings
// store.
class LiveHalvo
{
public:
    explicit LiveHalvo(FakeHostAdapter& host) : entry(static_cast<GeneralFilter*>(CreateFilter(&host, 0))) {}
    ~LiveHalvo() { DeleteGeneralFilter(entry); }

    LiveHalvo(const LiveHalvo&) = delete;
    LiveHalvo& operator=(const LiveHalvo&) = delete;

    halvo_test::TemporarySettingsStore settings;
    GeneralFilter* entry;
};

// Serves events until the tile's pass has ended. The deadline only keeps a broken pass from hanging the
// run; nothing is timed.
inline void WaitUntilIdle(PreviewTile& tile)
{
    const QDeadlineTimer deadline(60000);
    while (tile.IsRunning() && !deadline.hasExpired())
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    QCoreApplication::processEvents();
}

// The whole image at zoom, shown in full: the geometry the tile renderer gives a view that holds the image.
inline void PrepareWhole(PreviewTile& tile, int imageWidth, int imageHeight, double zoom, int outputWidth,
                         int outputHeight)
{
    tile.Prepare(QRectF(0, 0, imageWidth, imageHeight), QRectF(0, 0, outputWidth, outputHeight), outputWidth,
                 outputHeight, zoom);
}

// Fetches the source and renders one pass to its end; true when it delivered a result.
inline bool RenderPass(PreviewTile& tile)
{
    if (tile.UpdatePixmap() == nullptr || !tile.Start())
    {
        return false;
    }
    WaitUntilIdle(tile);
    return tile.ResultPixmap() != nullptr;
}

} // namespace preview_test
