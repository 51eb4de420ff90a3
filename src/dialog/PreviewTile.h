#pragma once

#include "dialog/PreviewErrorException.h"
#include "dialog/PreviewRenderAbortTester.h"
#include "image/Image.h"
#include "image/ParameterMap.h"
#include "image/SingleChannelImage.h"
#include "image/VlRect.h"
#include "image/VlResult.h"
#include "render/RenderRequest.h"
#include "render/RenderStage.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPixmap>
#include <QRectF>

#include <memory>
#include <vector>

// The visible part of the preview rendered through the filter's 8-bit pipeline at one resolution divisor,
// its scale: 3 for the quick pass, 1 for the full pass. The tile renderer owns two tiles and drives them;
// nothing else makes one. The tile keeps two pixmaps of the visible area at display size: the unfiltered
// image and the rendered result.
//
// A pass is a chain of stages on the GUI thread: the tile starts one stage's tasks on the render's pool, and
// the watcher's finished() starts the next, so the GUI thread never waits for a stage. A pass whose view or
// source changed is dropped at the next stage boundary instead of being finished. The host, the parameters
// and the pipeline are those of the live filter entry object.
//
// GUI thread only, except the tasks, which read the request and what it points at, write their share of the
// destination and their progress, and poll the abort flag. The request and its images change only while no
// stage runs (Start, and between stages). The owner makes the tile idle before destroying it (Cancel, then
// WaitUntilStopped).
class PreviewTile : public QObject
{
    Q_OBJECT

public:
    explicit PreviewTile(double scale);
    ~PreviewTile() override;

    // New view geometry: the visible rectangle in image pixels and in output pixels, the size of the whole
    // image in output pixels, and the zoom. A running stage is cancelled.
    void Prepare(const QRectF& sourceVisible, const QRectF& outputVisible, int outputWidth, int outputHeight,
                 double zoom);
    // The unfiltered pixmap, fetched from the host first when it is out of date; null while another source
    // fetch is in progress. Raises RenderAbortException, RenderException or std::bad_alloc when the host's
    // fetch fails or memory runs out.
    QPixmap* UpdatePixmap();
    // The rendered pixmap of the current view, or null while there is none.
    QPixmap* ResultPixmap();
    // Starts a pass with the current parameters. A pass still running is cancelled instead and false
    // returned. Raises as UpdatePixmap when the masks cannot be fetched.
    bool Start();
    // Cancels the running stage: true when none was running.
    bool Cancel();
    // Waits until the tasks of the stage last started are done, running meanwhile the calls they make to
    // this thread but serving no event, and ends the pass without a word: no signal, no new stage. Cancel
    // first, or the stage runs to its end.
    void WaitUntilStopped();
    bool IsRunning() const;
    // The fraction of the pass done, 0 to 1.
    double Progress() const;
    void CancelWatcher();

    // Turns an 8-bit RGB or grey image in render pixels into a pixmap of the visible output rectangle
    // (x, y, width, height), colour-corrected for the display by the host and enlarged pixel by pixel. An
    // empty visible rectangle gives a null pixmap.
    void ConvertToPixmap(const std::shared_ptr<Image<unsigned char>>& image, QPixmap& target,
                         const QRectF& visible);

    // The tile's state. The tile renderer reads unfilteredDirty and resultInvalid and sets resultInvalid.
    std::shared_ptr<Image<unsigned char>> resultImage;
    QPixmap resultPixmap;
    QPixmap unfilteredPixmap;
    double scale;
    VlRect renderImageRect;
    VlRect outputImageRect;
    std::shared_ptr<Image<unsigned char>> displayImage;
    PreviewRenderAbortTester abortTester;
    QFuture<VlResult> future;
    QFutureWatcher<VlResult> watcher;
    RenderStageTaskList<unsigned char> tasks;
    std::vector<std::shared_ptr<RenderStage<unsigned char>>>::iterator currentStage;
    std::vector<std::shared_ptr<RenderStage<unsigned char>>> stages;
    RenderRequest<unsigned char> request;
    ParameterMap parameters;
    std::shared_ptr<Image<unsigned char>> stageInput;
    std::shared_ptr<SingleChannelImage<unsigned char>> fullMask;
    std::shared_ptr<SingleChannelImage<unsigned char>> scaledMask;
    double totalWeight = 0.0;
    double completedWeight = 0.0;
    double currentWeight = 0.0;
    QRectF displayRect;
    QRectF sourceVisibleRect;
    QRectF outputVisibleRect;
    int outputSize[2] = {0, 0};
    double zoom = 1.0;
    bool unfilteredDirty = true;
    bool resultInvalid = true;
    bool running = false;
    bool errorReported = false;
    std::shared_ptr<Image<unsigned char>> previewSource;
    std::shared_ptr<Image<unsigned char>> correctedImage;
    int generation = 1;
    int startGeneration = 0;
    // A stage of this tile was started and its end not yet taken over.
    bool stageLaunched = false;

signals:
    // The pass is complete and resultPixmap shows it.
    void processDone();
    // A stage failed with -1 or -108.
    void renderingError(PreviewErrorException error);
    // The pass was dropped because its view or source changed; a new render is needed.
    void forcePipelineRerun();

public slots:
    // Starts the next stage, or finishes the pass after the last one.
    void advanceStage();
    void OnFutureCanceled();

private:
    void LaunchStage();
    void FinishPass();
    // Ends the pass without output, telling the owner of failures (-1 and -108).
    void EndPass(VlResult result);
    // The pass's tasks are done; their writes are visible to this thread from here on.
    void TakeOverTasks();
    std::shared_ptr<SingleChannelImage<unsigned char>> NewMask(const VlRect& rect);
};
