#pragma once

#include "image/IHostAdapter.h"
#include "image/VlImageBuffer.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

// An in-memory host for engine tests: an 8- or 16-bit RGB or grey image, an optional selection mask, a result
// image that PutResultPixels writes into, and records of progress and result tiles. It answers like the
// standalone application where the interface leaves a choice (fore- and background colours, colour
// conversions), and can be told to abort, to fail its transfers, and to serve its any-thread operations on
// its own thread by blocking queued calls as the plug-in does.
class FakeHostAdapter : public QObject, public IHostAdapter
{
    Q_OBJECT
    Q_INTERFACES(IHostAdapter)

public:
    // A zero-filled source of width x height with 1 (grey) or 3 (RGB) colour channels of 1 or 2 bytes.
    FakeHostAdapter(int width, int height, int colorChannels, int bytesPerChannel);
    ~FakeHostAdapter() override;

    // ---- what tests set up and inspect (on the thread that made the adapter)

    VlImageBuffer& Source() { return *source; }
    // The image PutResultPixels writes into; a copy of the source until then.
    VlImageBuffer& Result() { return *result; }
    // Sample c of pixel (x, y) as an int, whatever the depth.
    int SourceSample(int x, int y, int c) const;
    void SetSourceSample(int x, int y, int c, int value);
    int ResultSample(int x, int y, int c) const;
    // Sets every source sample to value(x, y, c); the result becomes a copy of the source.
    void FillSource(const std::function<int(int x, int y, int c)>& value);

    // Adds a mask over selectionRect with 1 or 2 bytes per sample, zero (unselected) until set; the selection
    // rectangle becomes the mask's, and HasMask and HasSelection answer true.
    void SetMask(const VlRect& selectionRect, int maskBytesPerChannel);
    int MaskSample(int x, int y) const;
    void SetMaskSample(int x, int y, int value);
    void FillMask(const std::function<int(int x, int y)>& value);
    void SetMaskIsTransparency(bool transparency) { maskIsTransparency = transparency; }
    // A mask while the document has no selection (HasSelection false), as the plug-in's host hands a mask of
    // full coverage over the filter rectangle when nothing is selected.
    void SetMaskWithoutSelection(bool without) { maskWithoutSelection = without; }
    // Gives the source an alpha sample after its colour samples, opaque until set (FillSource and
    // SetSourceSample write it as channel colorChannels); the result becomes a copy of the source.
    void AddAlphaChannel();
    // GetImageFormat reports this colour model instead of RGB or grey (the samples stay as they are).
    void ReportColorModel(int model) { reportedColorModel = model; }
    // What CanOutputOnNewLayer answers (false unless set).
    void SetCanOutputOnNewLayer(bool can) { canOutputOnNewLayer = can; }

    struct ResultTile
    {
        VlRect rect;
        std::vector<unsigned char> bytes; // rows of rect.Width() * pixel bytes, packed
    };
    const std::vector<ResultTile>& ResultTiles() const { return resultTiles; }
    const std::vector<double>& ProgressReports() const { return progressReports; }
    // UpdateProgress or a pixel transfer was called off the adapter's thread.
    bool CalledOffOwnerThread() const { return calledOffOwnerThread; }

    // TestAbort answers true from its n-th call on (1: the first call); 0 never.
    void SetAbortOnCall(int n) { abortOnCall = n; }
    void SetAborted(bool aborted) { abortOnCall = aborted ? 1 : 0; }
    int TestAbortCalls() const { return testAbortCalls; }
    // A non-zero code makes the transfer fail with it without touching any pixel.
    void FailGetSourcePixels(int code) { sourceFailure = code; }
    void FailPutResultPixels(int code) { resultFailure = code; }
    void FailGetMask(int code) { maskFailure = code; }
    // The preview's fetches: a non-zero code makes the call fail with it without touching any pixel.
    void FailGetPreviewSource(int code) { previewSourceFailure = code; }
    void FailGetScaledSource(int code) { scaledSourceFailure = code; }
    void FailGetScaledMask(int code) { scaledMaskFailure = code; }
    int GetMaskCalls() const { return getMaskCalls; }
    int PreviewSourceCalls() const { return previewSourceCalls; }
    int ScaledSourceCalls() const { return scaledSourceCalls; }
    int ScaledMaskCalls() const { return scaledMaskCalls; }
    // Called inside GetPreviewSource before it fills the image, as a host that serves events while it
    // fetches would let other code run.
    void SetDuringPreviewSource(std::function<void()> call) { duringPreviewSource = std::move(call); }

    // ColorCorrect marks what it corrects: every colour sample v becomes 255 - v (in place, and in the
    // 32-bit output). Each call is recorded with the image's rectangle and whether it was in place.
    void SetMarkColorCorrection(bool mark) { markColorCorrection = mark; }
    struct ColorCorrection
    {
        VlRect rect;
        bool inPlace;
    };
    const std::vector<ColorCorrection>& ColorCorrections() const { return colorCorrections; }

    // ConvertColor, AllocMemory, FreeMemory and ColorCorrect run on the adapter's own thread.
    void SetServeOnOwnerThread(bool serve) { serveOnOwnerThread = serve; }
    // Calls of ConvertColor made by other threads, and how many of them ran on the adapter's thread.
    int ConvertColorCallsFromOtherThreads() const { return convertFromOtherThreads; }
    int ConvertColorRunsOnOwnerThread() const { return convertRunsOnOwnerThread; }
    int AllocMemoryCalls() const { return allocCalls; }
    // Blocks from AllocMemory not yet given back.
    std::size_t OutstandingBlocks() const;

    void SetImageCount(int count) { imageCount = count; }
    // AdvanceToNextImage moves onto this image but reports its load as failed.
    void FailLoadOfImage(int index) { failingImages.insert(index); }
    // The showErrors of every AdvanceToNextImage call, in order.
    const std::vector<bool>& AdvanceCalls() const { return advanceCalls; }
    // What HasScriptParameters answers (false unless set).
    void SetHasScriptParameters(bool has) { scriptParameters = has; }
    const std::vector<ParameterMap>& ImageParameters() const { return imageParameters; }
    void SetPickedColor(int code, int model, const short color[4]);

    int BuildPyramidCalls() const { return buildPyramidCalls; }
    int DestroyPyramidCalls() const { return destroyPyramidCalls; }
    // Tells connected receivers that the pyramid is complete.
    void CompletePyramid() { emit PyramidCompleted(); }

    // ---- IHostAdapter

    QString GetModuleFolder() override;
    QString GetInstallFolder() override;
    int GetBytesPerChannel() override { return bytesPerChannel; }
    VlRect GetDocumentRect() override { return imageRect; }
    QString GetDocumentName() override { return QStringLiteral("fake.tif"); }
    VlRect GetImageRect() override { return imageRect; }
    VlRect GetSelectionRect() override { return mask ? mask->rect : imageRect; }
    bool HasMask() override { return mask != nullptr; }
    void GetMask(VlResult& result, const VlRect& area, VlImageBuffer& buffer) override;
    void GetSourcePixels(VlResult& result, VlImageBuffer& buffer) override;
    void GetPreviewSource(VlResult& result, Image<unsigned char>& image, const int size[2],
                          int mode) override;
    void GetScaledSource(VlResult& result, VlImageBuffer& buffer, const int size[2], int mode) override;
    void GetScaledMask(VlResult& result, SingleChannelImage<unsigned char>& image,
                       const int size[2]) override;
    void PutResultPixels(VlResult& result, const VlImageBuffer& buffer) override;
    bool TestAbort() override;
    void UpdateProgress(double fraction) override;
    ImageFormat GetImageFormat() override;
    WId GetParentWindowHandle() override { return 0; }
    QWidget* GetParentWidget() override { return nullptr; }
    int ConvertColor(int sourceModel, const short source[4], int targetModel, short target[4]) override;
    void PickColor(VlResult& result, int& model, short color[4]) override;
    void GetForegroundColor(VlResult& result, VlColor& color) override;
    void GetBackgroundColor(VlResult& result, VlColor& color) override;
    bool CanOutputOnNewLayer() override { return canOutputOnNewLayer; }
    void* AllocMemory(unsigned int size) override;
    void FreeMemory(void* block) override;
    bool IsMaskFromTransparency() override { return maskIsTransparency; }
    bool IsRunFromStratic() override { return false; }
    void ColorCorrect(Image<unsigned char>& image, quint32* out32) override;
    bool HasScriptParameters() override { return scriptParameters; }
    bool HasMultipleImages() override { return imageCount > 1; }
    int GetImageCount() override { return imageCount; }
    int GetCurrentImageIndex() override { return currentImage; }
    bool AdvanceToNextImage(bool showErrors) override;
    bool IsPluginHost() override { return false; }
    void SetImageParameters(const ParameterMap& parameters) override;
    bool IsStandaloneHost() override { return true; }
    bool HasSelection() override { return mask != nullptr && !maskWithoutSelection; }
    void* GetModuleInstance() override { return nullptr; }
    void ConnectPyramidReceiver(QObject* receiver) override;

public slots:
    void BuildImagePyramid() override { ++buildPyramidCalls; }
    void DestroyImagePyramid() override { ++destroyPyramidCalls; }

signals:
    void PyramidCompleted();

private:
    bool OnOwnerThread() const { return QThread::currentThread() == thread(); }
    int ConvertColorHere(int sourceModel, const short source[4], int targetModel, short target[4]);
    void* AllocMemoryHere(unsigned int size);
    void ScaleSourceInto(VlResult& result, VlImageBuffer& buffer, const int size[2]);
    int SourceChannels() const { return colorChannels + (hasAlpha ? 1 : 0); }
    void FreeMemoryHere(void* block);
    // The source sample at (x, y, c) as an 8-bit value.
    unsigned char Source8(int x, int y, int c) const;
    unsigned char Mask8(int x, int y) const;

    std::unique_ptr<VlImageBuffer> MakeHostBuffer(const VlRect& rect, int depth, int channels);

    // Declared before the buffers that view it.
    std::list<std::vector<unsigned char>> hostPixels;
    VlRect imageRect;
    int colorChannels;
    int bytesPerChannel;
    std::unique_ptr<VlImageBuffer> source;
    std::unique_ptr<VlImageBuffer> result;
    std::unique_ptr<VlImageBuffer> mask;
    bool maskIsTransparency = false;
    bool maskWithoutSelection = false;
    bool hasAlpha = false;
    int reportedColorModel = -1;
    bool canOutputOnNewLayer = false;

    std::vector<ResultTile> resultTiles;
    std::vector<double> progressReports;
    bool calledOffOwnerThread = false;

    int abortOnCall = 0;
    int testAbortCalls = 0;
    int sourceFailure = 0;
    int resultFailure = 0;
    int maskFailure = 0;
    int previewSourceFailure = 0;
    int scaledSourceFailure = 0;
    int scaledMaskFailure = 0;
    int getMaskCalls = 0;
    int previewSourceCalls = 0;
    int scaledSourceCalls = 0;
    int scaledMaskCalls = 0;
    std::function<void()> duringPreviewSource;
    bool markColorCorrection = false;
    std::vector<ColorCorrection> colorCorrections;

    std::atomic<bool> serveOnOwnerThread{false};
    std::atomic<int> convertFromOtherThreads{0};
    std::atomic<int> convertRunsOnOwnerThread{0};
    std::atomic<int> allocCalls{0};
    mutable std::mutex blocksMutex;
    std::set<void*> blocks;

    int imageCount = 1;
    int currentImage = 0;
    std::vector<ParameterMap> imageParameters;
    std::set<int> failingImages;
    std::vector<bool> advanceCalls;
    bool scriptParameters = false;
    int pickCode = 1;
    int pickModel = 0;
    short pickColor[4] = {0, 0, 0, 0};

    int buildPyramidCalls = 0;
    int destroyPyramidCalls = 0;
};
