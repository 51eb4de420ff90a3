#pragma once

// Helpers for the pyramid tests: generated images, waiting while serving events, a blocked thread pool and
// workers that wait for the GUI thread.

#include "image/AllocatePixels.h"
#include "image/IHostAdapter.h"
#include "image/Image.h"
#include "image/ImagePyramid.h"
#include "image/ImageResize.h"
#include "image/RenderThreadPool.h"
#include "image/RunOnOwnerThread.h"
#include "image/SingleChannelImage.h"
#include "image/ThreadSanitizerAnnotations.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QRunnable>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>

namespace halvo_test
{

using ImagePtr = std::shared_ptr<Image<unsigned char>>;

// An 8-bit image of width x height with 1 or 3 channels and a busy pattern that differs per seed.
inline ImagePtr Pattern(int width, int height, int channels, int seed = 0)
{
    const ImageFormat format = channels == 1 ? ImageFormat{ColorModel::Gray, 1, false, 1, 1, 1}
                                             : ImageFormat{ColorModel::RGB, 3, false, 1, 1, 3};
    ImagePtr image(new Image<unsigned char>(format, VlRect(0, 0, width, height)),
                   &DeleteImage<Image<unsigned char>>);
    for (int y = 0; y < height; ++y)
    {
        unsigned char* p = image->PixelAddress(0, y);
        for (int x = 0; x < width; ++x, p += channels)
        {
            for (int c = 0; c < channels; ++c)
            {
                p[c] =
                    static_cast<unsigned char>((x * 7 + y * 13 + c * 85 + seed * 41 + (x * y) / 17) & 0xFF);
            }
        }
    }
    return image;
}

// A selection mask over rect, as the plug-in hands it over: a one-channel plane of model 666.
inline ImagePtr Mask(int, int, const VlRect& rect)
{
    auto mask = std::make_shared<SingleChannelImage<unsigned char>>(ImageFormat::Plane(), rect);
    for (int y = rect.top; y < rect.bottom; ++y)
    {
        for (int x = rect.left; x < rect.right; ++x)
        {
            mask->PixelAddress(x, y)[0] = static_cast<unsigned char>((x * 3 + y * 5) & 0xFF);
        }
    }
    return mask;
}

// Serves events until done() holds or the time runs out; answers whether done() holds.
inline bool WaitUntil(const std::function<bool()>& done, int milliseconds = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done())
    {
        if (clock.elapsed() > milliseconds)
        {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}

inline void ServeEventsFor(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    WaitUntil([&] { return clock.elapsed() >= milliseconds; });
}

inline void BuildCompletely(ImagePyramid& pyramid, const ImagePtr& source, const ImagePtr& mask)
{
    VlResult result = -1;
    pyramid.Build(result, source, mask);
    ASSERT_EQ(result, 0);
    ASSERT_TRUE(WaitUntil([&] { return pyramid.readyLevels == int(pyramid.levels.size()); }));
}

// Whether level holds the Triangle resample of previous to level's size.
inline bool IsHalvingOf(const Image<unsigned char>& level, const ImagePtr& previous)
{
    ImagePtr expected(new Image<unsigned char>(level.format, level.Rect()),
                      &DeleteImage<Image<unsigned char>>);
    if (ImageResize::Resample<unsigned char>(expected, previous, previous->Rect(), level.Rect(),
                                             ScaleMethod::Triangle, 1) != 0)
    {
        return false;
    }
    const std::size_t rowBytes = std::size_t(level.Rect().Width()) * std::size_t(level.pixelStep);
    for (int y = level.Rect().top; y < level.Rect().bottom; ++y)
    {
        if (std::memcmp(level.PixelAddress(level.Rect().left, y),
                        expected->PixelAddress(level.Rect().left, y), rowBytes) != 0)
        {
            return false;
        }
    }
    return true;
}

// Lives on the GUI thread and counts the calls that workers make to it.
class GuiService : public QObject
{
public:
    void Serve()
    {
        halvo::HappensAfter(&handover);
        ++calls;
        halvo::HappensBefore(&handover);
    }

    int calls = 0;
    // Restates the handover of Qt's event queue for thread checkers.
    static inline char handover = 0;
};

// A call from a worker to service on the GUI thread that waits for its answer, as the plug-in makes for host
// memory.
inline void CallGuiThread(GuiService& service)
{
    halvo::RunOnOwnerThread(&service, [&service] { service.Serve(); });
}

// Runs work on the global pool, restating the pool's handover for thread checkers.
inline void StartOnPool(std::function<void()> work)
{
    class Task : public QRunnable
    {
    public:
        explicit Task(std::function<void()> work) : work(std::move(work)) {}
        void run() override
        {
            halvo::HappensAfter(this);
            work();
        }

    private:
        std::function<void()> work;
    };
    auto* task = new Task(std::move(work));
    halvo::HappensBefore(task);
    halvo::RenderThreadPool().start(task);
}

// A host that serves pixel memory only, on the thread that made it, reaching it from workers by blocking
// queued calls as the plug-in's host adapter does. With starve set, requests from other threads fail.
class MemoryHost : public QObject, public IHostAdapter
{
public:
    ~MemoryHost() override
    {
        for (void* block : blocks)
        {
            std::free(block);
        }
    }

    void* AllocMemory(unsigned int size) override
    {
        ++calls;
        if (QThread::currentThread() != thread())
        {
            return starve ? nullptr : halvo::RunOnOwnerThread(this, [&] { return AllocMemory(size); });
        }
        void* block = size == 0 ? nullptr : std::malloc(size);
        if (block != nullptr)
        {
            blocks.insert(block);
        }
        return block;
    }
    void FreeMemory(void* block) override
    {
        if (QThread::currentThread() != thread())
        {
            halvo::RunOnOwnerThread(this, [&] { FreeMemory(block); });
            return;
        }
        if (blocks.erase(block) != 0)
        {
            std::free(block);
        }
    }

    std::atomic<bool> starve{false};
    std::atomic<int> calls{0};
    // Blocks handed out and not given back; owner thread only.
    std::set<void*> blocks;

    QString GetModuleFolder() override { return {}; }
    QString GetInstallFolder() override { return {}; }
    int GetBytesPerChannel() override { return 1; }
    VlRect GetDocumentRect() override { return {}; }
    QString GetDocumentName() override { return {}; }
    VlRect GetImageRect() override { return {}; }
    VlRect GetSelectionRect() override { return {}; }
    bool HasMask() override { return false; }
    void GetMask(VlResult& result, const VlRect&, VlImageBuffer&) override { result = -1; }
    void GetSourcePixels(VlResult& result, VlImageBuffer&) override { result = -1; }
    void GetPreviewSource(VlResult& result, Image<unsigned char>&, const int[2], int) override
    {
        result = -1;
    }
    void GetScaledSource(VlResult& result, VlImageBuffer&, const int[2], int) override { result = -1; }
    void GetScaledMask(VlResult& result, SingleChannelImage<unsigned char>&, const int[2]) override
    {
        result = -1;
    }
    void PutResultPixels(VlResult& result, const VlImageBuffer&) override { result = -1; }
    bool TestAbort() override { return false; }
    void UpdateProgress(double) override {}
    ImageFormat GetImageFormat() override { return {}; }
    WId GetParentWindowHandle() override { return 0; }
    QWidget* GetParentWidget() override { return nullptr; }
    int ConvertColor(int, const short[4], int, short[4]) override { return -1; }
    void PickColor(VlResult& result, int&, short[4]) override { result = -1; }
    void GetForegroundColor(VlResult& result, VlColor&) override { result = -1; }
    void GetBackgroundColor(VlResult& result, VlColor&) override { result = -1; }
    bool CanOutputOnNewLayer() override { return false; }
    bool IsMaskFromTransparency() override { return false; }
    bool IsRunFromStratic() override { return false; }
    void ColorCorrect(Image<unsigned char>&, quint32*) override {}
    bool HasScriptParameters() override { return false; }
    bool HasMultipleImages() override { return false; }
    int GetImageCount() override { return 1; }
    int GetCurrentImageIndex() override { return 0; }
    bool AdvanceToNextImage(bool) override { return false; }
    bool IsPluginHost() override { return true; }
    void SetImageParameters(const ParameterMap&) override {}
    bool IsStandaloneHost() override { return false; }
    bool HasSelection() override { return false; }
    void* GetModuleInstance() override { return nullptr; }
    void ConnectPyramidReceiver(QObject*) override {}
    void BuildImagePyramid() override {}
    void DestroyImagePyramid() override {}
};

// Takes pixel memory from host for one scope.
class HostPixelMemory
{
public:
    explicit HostPixelMemory(IHostAdapter& host) { UseHostPixelMemory(&host); }
    ~HostPixelMemory() { UseHeapPixelMemory(); }
    HostPixelMemory(const HostPixelMemory&) = delete;
    HostPixelMemory& operator=(const HostPixelMemory&) = delete;
};

// Occupies every thread of the render's pool until it goes out of scope, so that nothing else can run there.
class PoolBlocker
{
public:
    PoolBlocker() : count(halvo::RenderThreadPool().maxThreadCount())
    {
        for (int i = 0; i < count; ++i)
        {
            StartOnPool(
                [this]
                {
                    started.release();
                    release.acquire();
                });
        }
        started.acquire(count);
    }
    ~PoolBlocker() { release.release(count); }

private:
    const int count;
    QSemaphore started;
    QSemaphore release;
};

// count pool tasks, each making callsEach blocking queued calls to service on the GUI thread, as the
// plug-in's workers do for host memory.
class BlockingCallers
{
public:
    BlockingCallers(GuiService& service, int count, int callsEach) : count(count)
    {
        for (int i = 0; i < count; ++i)
        {
            StartOnPool(
                [this, &service, callsEach]
                {
                    for (int k = 0; k < callsEach; ++k)
                    {
                        CallGuiThread(service);
                    }
                    ++finished;
                });
        }
    }
    ~BlockingCallers() { Wait(); }

    // Serves the callers until all have finished.
    void Wait()
    {
        WaitUntil([this] { return finished.load() == count; }, 60000);
    }

private:
    const int count;
    std::atomic<int> finished{0};
};

} // namespace halvo_test
