#pragma once

#include "image/Image.h"
#include "image/ScaleTileData.h"
#include "image/VlResult.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <cstdint>
#include <memory>
#include <vector>

// A chain of successively halved 8-bit copies of the source image (and of the selection mask, when there is
// one) from which previews are drawn. Level 0 is the source itself; level i covers the rectangle of level
// i - 1 divided by 2, rounded up. The chain is built in the background, one level per pass, each level
// resampled from the one before it by tile jobs on the render's thread pool (Triangle, half the processors'
// worth of tiles per chain), so that the preview keeps the other half. A level can be read as soon as its
// pass has finished: readers use levels below readyLevels only, and a pass writes only the level above them.
// When the last level is done the pyramid emits PyramidCompleted().
//
// Owned by a host adapter, which builds it once an image is available and clears it before the image changes.
// Everything here runs on the GUI thread; only the jobs run on pool threads. Clear() and the destructor wait
// for a running pass in a local event loop, so the GUI thread keeps serving the blocking calls that workers
// make to it (the plug-in's host memory) while it waits.
class ImagePyramid : public QObject
{
    Q_OBJECT

public:
    ImagePyramid();
    // Stops the building and waits for the pass in flight, as Clear() does.
    ~ImagePyramid() override;

    ImagePyramid(const ImagePyramid&) = delete;
    ImagePyramid& operator=(const ImagePyramid&) = delete;

    // Allocates every level, makes level 0 readable and starts the first pass; returns at once with 0, or
    // with -108 (out of memory) or -1 and an empty pyramid. mask, when given, is a one-channel 8-bit image
    // whose rectangle lies in the source's; outside it the mask levels are 0. A one-level pyramid (shorter
    // side below 64 pixels) completes, and emits PyramidCompleted(), before Build returns. A pyramid that is
    // not empty is cleared first.
    void Build(VlResult& result, const std::shared_ptr<Image<unsigned char>>& source,
               const std::shared_ptr<Image<unsigned char>>& mask);

    // The smallest built level that is still about as large as request, whose size is the size at which the
    // caller wants the whole image (the preview's scale); level 0 when the request is larger than the source.
    // An empty request gets the smallest built level. level is left null while nothing is built.
    void GetLevelFor(std::shared_ptr<Image<unsigned char>>& level, const VlRect& request) const;
    // The mask level of the same index; null without a mask chain.
    void GetMaskLevelFor(std::shared_ptr<Image<unsigned char>>& level, const VlRect& request) const;

    // Cancels the building, waits until no job of it runs any more and empties the pyramid. Other slots
    // (and Build) may run while it waits.
    void Clear();

    // The number of levels for a source whose shorter side is shorterSide: 1 below 64 pixels, 2 up to 127, 3
    // up to 255, and so on, so that the smallest level's shorter side ends near 32 to 63 pixels.
    static int LevelCount(int shorterSide);

    // Levels that are built and may be read, counted from level 0; 0 while the pyramid is empty.
    int readyLevels = 0;
    std::vector<std::shared_ptr<Image<unsigned char>>> levels;
    // Empty unless a mask was given; one per level, over the same rectangles, one channel of model 666.
    std::vector<std::shared_ptr<Image<unsigned char>>> maskLevels;

public slots:
    // Completes the pass that has finished and starts the next one. Entered from Build and by the watcher
    // when a pass finishes; a notice that does not belong to the pass in flight changes nothing.
    void advancePyramid();

signals:
    void PyramidCompleted();

private:
    void StartPass();
    void Empty();

    // The jobs of the pass in flight: the image tiles, then the mask tiles.
    std::vector<std::shared_ptr<ScaleTileData<unsigned char>>> jobs;
    std::vector<std::shared_ptr<ScaleTileData<unsigned char>>> maskJobs;
    QFuture<VlResult> future;
    QFutureWatcher<VlResult> watcher;
    bool hasMask = false;
    // Passes are numbered as they start; settledPass is the last one whose end was handled (or that Clear
    // gave up). A pass is in flight exactly while the two differ. Qt 6 futures cannot be compared, so this is
    // how a late notice from an earlier pass is told from the end of the current one.
    std::uint64_t startedPass = 0;
    std::uint64_t settledPass = 0;
};
