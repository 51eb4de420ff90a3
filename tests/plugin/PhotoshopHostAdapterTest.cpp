// The adapter's host memory and its thread rule, the document name, and the answers that need no pixels.
#include "PluginTestHost.h"

#include "plugin/FilterGlobals.h"
#include "plugin/PhotoshopHostAdapter.h"
#include "plugin/PluginPrompt.h"

#include "platform/IPrompt.h"

#include "image/AllocatePixels.h"
#include "image/ColorModel.h"
#include "image/VlColor.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace plugin_test;
using testhost::TestHost;

namespace
{
// A run whose globals live for the test, with the record in use as during a selector call.
class AdapterTest : public testing::Test
{
protected:
    // Called by each test, not from SetUp, so that the test can choose the host's options first. A
    // failed ASSERT here leaves only this function, and TearDown copes with whatever had been set
    // up by then.
    void Start(testhost::HostOptions options = {})
    {
        host = std::make_unique<TestHost>(Document(), std::move(options));
        ASSERT_EQ(host->Call(vlSelectorParameters, Entry()), 0);
        ASSERT_NE(gGlobals, nullptr);
        adapter = gGlobals->adapter;
        // Opened only after the parameters selector has returned; from here the test calls the
        // adapter directly, outside any selector.
        scope = std::make_unique<TestHost::CallScope>(*host);
        gFilterRecord = &host->Record();
    }

    // Undoes Start in reverse order: the scope goes before the finish selector, and the host last,
    // once its report has been read.
    void TearDown() override
    {
        scope.reset();
        // Empty when a test never got as far as creating a host.
        if (host)
        {
            // A test may send the finish selector itself, so it is sent here only while the
            // globals still exist.
            if (gGlobals != nullptr)
            {
                host->Call(vlSelectorFinish, Entry());
            }
            EXPECT_TRUE(host->Violations().empty()) << host->Report();
            host.reset();
        }
    }

    // Runs work on a pool thread while this thread serves events, as the GUI thread does during a render.
    template <typename Work>
    auto OnWorker(Work work)
    {
        // The watcher is typed by what work returns, and result() is read at the end, so work must
        // return a value. Callers with nothing to report return 0.
        QFutureWatcher<decltype(work())> watcher;
        QEventLoop loop;
        // Connected before the future is set, so that an early finish cannot be missed.
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(QtConcurrent::run(work));
        if (!watcher.isFinished())
        {
            // The loop must run while the worker is busy: its requests to the adapter are carried
            // out on this thread, and a plain wait would leave both threads waiting for each
            // other. A finish that falls between the check and this call is delivered as an event
            // and ends the loop.
            loop.exec();
        }
        return watcher.result();
    }

    // Declared before the scope, which is built from it and must go first.
    std::unique_ptr<TestHost> host;
    std::unique_ptr<TestHost::CallScope> scope;
    PhotoshopHostAdapter* adapter = nullptr;
};
} // namespace

TEST_F(AdapterTest, AWorkersMemoryIsServedOnTheGuiThread)
{
    Start();
    EXPECT_EQ(PhotoshopHostAdapter::GuiThread(), QThread::currentThread());
    QThread* servedOn = nullptr;
    void* block = OnWorker(
        [this, &servedOn]
        {
            void* b = adapter->AllocMemory(100);
            // Holds the thread the lambda runs on, not the one that served the request. The check
            // below uses it to show that the work really left the GUI thread.
            servedOn = QThread::currentThread();
            return b;
        });
    ASSERT_NE(block, nullptr);
    EXPECT_NE(servedOn, QThread::currentThread());
    EXPECT_EQ(host->Calls("bufferProcs.allocateProc"), 1);
    EXPECT_EQ(PhotoshopHostAdapter::LockedBufferCount(), 1);
    // Writes to the whole block, so the memory must be usable for its full 100 bytes.
    std::memset(block, 0x11, 100);
    // Freed from a worker too, so releasing the block takes the same route back to the GUI thread
    // as allocating it.
    OnWorker(
        [this, block]
        {
            adapter->FreeMemory(block);
            return 0;
        });
    EXPECT_EQ(host->LiveBuffers(), 0);
    EXPECT_EQ(PhotoshopHostAdapter::LockedBufferCount(), 0);
    // The test host reports any procedure called off its thread: none was.
}

// The calls are made with no event loop running. A request queued to this same thread and waited
// for would never return, so the adapter has to call the host directly.
TEST_F(AdapterTest, TheGuiThreadsOwnRequestsNeedNoEventLoop)
{
    Start();
    void* block = adapter->AllocMemory(64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(host->LiveBuffers(), 1);
    adapter->FreeMemory(block);
    EXPECT_EQ(host->LiveBuffers(), 0);
}

TEST_F(AdapterTest, SizesTheHostCannotCountAskNothing)
{
    Start();
    // Zero, then 2147483648, one more than a signed 32-bit count can hold, then the largest
    // unsigned value. All are turned down before the host is asked.
    for (unsigned int size : {0u, 1u << 31, 0xFFFFFFFFu})
    {
        EXPECT_EQ(adapter->AllocMemory(size), nullptr) << size;
    }
    EXPECT_EQ(host->Calls("bufferProcs.allocateProc"), 0);
}

// Only blocks the adapter handed out reach the host's unlock and free procedures; a foreign
// pointer or null is ignored.
TEST_F(AdapterTest, FreeingAnUnknownPointerCallsNothing)
{
    Start();
    int local = 0;
    adapter->FreeMemory(&local);
    adapter->FreeMemory(nullptr);
    EXPECT_EQ(host->Calls("bufferProcs.unlockProc"), 0);
    EXPECT_EQ(host->Calls("bufferProcs.freeProc"), 0);
}

TEST_F(AdapterTest, PixelMemoryComesFromTheHostWhileTheAdapterLives)
{
    Start();
    void* pixels = AllocatePixels(1000);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(host->LiveBuffers(), 1);
    FreePixels(pixels);
    EXPECT_EQ(host->LiveBuffers(), 0);
    // The scope is closed by hand because this test ends the run itself. TearDown's second reset
    // of it does nothing.
    scope.reset();
    host->Call(vlSelectorFinish, Entry());
    // With the adapter gone the allocator returns null; it does not fall back on other memory.
    EXPECT_EQ(AllocatePixels(1000), nullptr);
}

TEST_F(AdapterTest, FailedHostAllocationsGiveNull)
{
    testhost::HostOptions options;
    // One byte less than the request below, so the host's allocation fails and no buffer may be
    // counted as locked.
    options.bufferSpace = 100;
    Start(options);
    EXPECT_EQ(adapter->AllocMemory(101), nullptr);
    EXPECT_EQ(PhotoshopHostAdapter::LockedBufferCount(), 0);
}

TEST(AdapterDocumentName, ReadsAtMost255Characters)
{
    // Each pair is the size of the name in bytes and the characters expected. Characters take two
    // bytes and the last one is a terminator: 4 / 2 - 1 = 1 and 512 / 2 - 1 = 255. At 514 bytes
    // there would be 256, and the name comes back empty, not cut short.
    const std::pair<int, int> cases[] = {{2, 0}, {4, 1}, {512, 255}, {514, 0}};
    for (const auto& [bytes, characters] : cases)
    {
        testhost::HostOptions options;
        options.documentNameBytes = bytes;
        TestHost host(Document(), options);
        host.Call(vlSelectorParameters, Entry());
        ASSERT_NE(gGlobals, nullptr);
        const QString name = gGlobals->adapter->GetDocumentName();
        EXPECT_EQ(name.size(), characters) << bytes;
        EXPECT_EQ(name, QString(characters, QLatin1Char('n'))) << bytes;
        // The handle is released exactly once in every case, including the name that is too long.
        EXPECT_EQ(host.Calls("HandleSuite.Dispose"), 1) << bytes;
        host.Call(vlSelectorFinish, Entry());
        // What is left is the run's parameters and descriptor, which the host keeps.
        EXPECT_EQ(host.LiveHandles(), 2) << bytes;
        // These two account for the two handles still alive after the run.
        EXPECT_NE(host.KeptParameters(), nullptr);
        EXPECT_NE(host.KeptDescriptor(), nullptr);
        EXPECT_TRUE(host.Violations().empty()) << host.Report();
    }

    testhost::HostOptions options;
    // The bytes C3 BC are UTF-8 for a single character, so the name must be decoded and not copied
    // byte by byte. The n that follows is no hexadecimal digit and ends the escape.
    options.documentName = "Gr\xC3\xBCn.tif";
    TestHost host(Document(), options);
    host.Call(vlSelectorParameters, Entry());
    EXPECT_EQ(gGlobals->adapter->GetDocumentName(), QStringLiteral(u"Gr\u00FCn.tif"));
    host.Call(vlSelectorFinish, Entry());
}

TEST(AdapterDocumentName, NeedsTheHandleSuite)
{
    testhost::HostOptions options;
    // Without this suite the adapter does not even ask for the property, whose answer would be a
    // handle.
    options.withheldSuites = {VL_HANDLE_SUITE};
    TestHost host(Document(), options);
    host.Call(vlSelectorParameters, Entry());
    EXPECT_TRUE(gGlobals->adapter->GetDocumentName().isEmpty());
    EXPECT_EQ(host.Calls("propertyProcs.getPropertyProc"), 0);
    host.Call(vlSelectorFinish, Entry());
}

TEST_F(AdapterTest, ProgressIsCountedInThousandths)
{
    Start();
    // 0.4567 * 1000 is 456.7, which is cut to 456 and not rounded to 457.
    adapter->UpdateProgress(0.4567);
    EXPECT_EQ(host->LastProgressDone(), 456);
    EXPECT_EQ(host->LastProgressTotal(), 1000);
    adapter->UpdateProgress(1.0);
    EXPECT_EQ(host->LastProgressDone(), 1000);
}

TEST_F(AdapterTest, AbortFollowsTheHost)
{
    testhost::HostOptions options;
    // The first poll still says to go on; the second reports the abort.
    options.abortAfterPolls = 1;
    Start(options);
    EXPECT_FALSE(adapter->TestAbort());
    EXPECT_TRUE(adapter->TestAbort());
}

TEST_F(AdapterTest, AnswersOfAOneImageHost)
{
    testhost::HostOptions options;
    // The host's components have 16 bits and the colour keeps the high byte of each, so 0x1200
    // becomes 0x12.
    options.foreground[0] = 0x1200;
    options.foreground[1] = 0x3400;
    options.foreground[2] = 0x5600;
    options.hostWindow = 0x1234;
    Start(options);
    EXPECT_FALSE(adapter->HasMultipleImages());
    EXPECT_EQ(adapter->GetImageCount(), 1);
    EXPECT_EQ(adapter->GetCurrentImageIndex(), 0);
    EXPECT_TRUE(adapter->AdvanceToNextImage(true));
    EXPECT_TRUE(adapter->IsPluginHost());
    EXPECT_FALSE(adapter->IsStandaloneHost());
    EXPECT_FALSE(adapter->HasScriptParameters());
    EXPECT_FALSE(adapter->IsMaskFromTransparency());
    EXPECT_FALSE(adapter->IsRunFromStratic());
    EXPECT_FALSE(adapter->HasMask());
    EXPECT_FALSE(adapter->HasSelection());
    EXPECT_EQ(adapter->GetParentWindowHandle(), WId(0x1234));
    EXPECT_EQ(adapter->GetImageRect(), VlRect(0, 0, 8, 6));
    // With no selection, the selection rectangle is the whole image.
    EXPECT_EQ(adapter->GetSelectionRect(), VlRect(0, 0, 8, 6));
    EXPECT_EQ(adapter->GetBytesPerChannel(), 1);
    EXPECT_EQ(adapter->GetImageFormat().totalChannels, 3);
    VlResult result = VlResult::Failure;
    VlColor colour;
    adapter->GetForegroundColor(result, colour);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(colour, VlColor(0x12, 0x34, 0x56));
    // The engine reaches a host object through the interface's declared name.
    EXPECT_EQ(qobject_cast<IHostAdapter*>(static_cast<QObject*>(adapter)),
              static_cast<IHostAdapter*>(adapter));
}

TEST_F(AdapterTest, ConvertsColoursFromAnyThreadOnTheGuiThread)
{
    Start();
    const short grey[4] = {42, 0, 0, 0};
    short rgb[4] = {0, 0, 0, 0};
    // Capturing by reference is sound because OnWorker returns only after the lambda has finished.
    OnWorker(
        [&]
        {
            adapter->ConvertColor(ColorModel::Gray, grey, ColorModel::RGB, rgb);
            return 0;
        });
    short expected[4];
    // The expected colour comes from the test host's own conversion, so no numbers are fixed here.
    ASSERT_TRUE(TestHost::ConvertColour(vlSpaceGray, vlSpaceRGB, grey, expected));
    EXPECT_EQ(rgb[0], expected[0]);
    EXPECT_EQ(rgb[2], expected[2]);
}

// A conversion that no thread can carry out says so and leaves the colour as it was: a blocking call from
// the thread the adapter lives on would wait for itself (and the answer was once 0 whatever happened).
TEST_F(AdapterTest, AConversionThatCannotBeCarriedOutFailsAndKeepsTheColour)
{
    Start();
    const short grey[4] = {42, 0, 0, 0};
    short rgb[4] = {7, 7, 7, 7};
    int answer = 0;
    QThread worker;
    worker.start();
    // Qt lets an object be moved only from the thread it lives in: this thread gives the adapter
    // away, and the lambda below, running on the worker, hands it back.
    adapter->moveToThread(&worker);
    QThread* gui = QThread::currentThread();
    QMetaObject::invokeMethod(
        adapter,
        [&]
        {
            // Here the caller is not the GUI thread, yet the adapter lives on the calling thread,
            // so there is no other thread to pass the request to. The answer has to be -1.
            answer = adapter->ConvertColor(ColorModel::Gray, grey, ColorModel::RGB, rgb);
            adapter->moveToThread(gui);
        },
        Qt::BlockingQueuedConnection);
    // The blocking call has returned by now, so the adapter is back and the worker's event loop
    // can be stopped and waited for.
    worker.quit();
    worker.wait();
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(rgb[0], 7);
    EXPECT_EQ(rgb[3], 7);
    EXPECT_EQ(adapter->thread(), gui);
    // On the GUI thread it converts.
    EXPECT_EQ(adapter->ConvertColor(ColorModel::Gray, grey, ColorModel::RGB, rgb), 0);
    EXPECT_NE(rgb[0], 7);
}

namespace
{
// Stands in for the plug-in's message boxes: it keeps each title and text and answers Ok at once,
// so no window opens. The warning flag tells only about the latest box.
class BoxRecorder : public IPrompt
{
public:
    PromptAnswer ShowMessage(const QString& title, const QString& text, PromptIcon icon, PromptButtons,
                             PromptAnswer) override
    {
        titles.append(title);
        texts.append(text);
        warning = icon == PromptIcon::Warning;
        return PromptAnswer::Ok;
    }
    bool ChooseFolder(const QString&, const std::function<QString()>&, QString*) override { return false; }

    QStringList titles;
    QStringList texts;
    bool warning = false;
};
} // namespace

TEST(AdapterModuleFolder, IsTheFolderOfTheLoadedLibrary)
{
    void* library = dlopen(TEST_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    // The handle and path are registered before the run starts; the adapter's folder and module
    // instance are checked against them.
    PluginLibraryLoaded(library, QString::fromLocal8Bit(TEST_PLUGIN_PATH));
    TestHost host(Document());
    host.Call(vlSelectorParameters, Entry());
    EXPECT_EQ(gGlobals->adapter->GetModuleFolder(), QFileInfo(QString::fromLocal8Bit(TEST_PLUGIN_PATH)).absolutePath());
    EXPECT_EQ(gGlobals->adapter->GetInstallFolder(), gGlobals->adapter->GetModuleFolder());
    EXPECT_EQ(gGlobals->adapter->GetModuleInstance(), library);
    host.Call(vlSelectorFinish, Entry());
    // The registration is cleared before the library is closed, so that no stale handle is left
    // for later tests.
    PluginLibraryLoaded(nullptr, QString());
    dlclose(library);
}

TEST(AdapterModuleFolder, WithoutAModuleTheSystemErrorIsShown)
{
    BoxRecorder boxes;
    // Installed before the run, so that the box raised by GetModuleFolder is recorded.
    SetPluginPrompt(&boxes);
    TestHost host(Document());
    host.Call(vlSelectorParameters, Entry());
    EXPECT_TRUE(gGlobals->adapter->GetModuleFolder().isEmpty());
    ASSERT_EQ(boxes.titles.size(), 1);
    EXPECT_EQ(boxes.titles[0], QStringLiteral("Win32 Last Error Code"));
    // Only the beginning is compared, since the error number and what follows it can differ.
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral(
        "A system error has been detected.  Please report this to Vorlund Software LLC:\n\nError ")))
        << boxes.texts[0].toStdString();
    EXPECT_TRUE(boxes.warning);
    host.Call(vlSelectorFinish, Entry());
    // The recorder is a local object, so it must be taken out of use before the test returns.
    SetPluginPrompt(nullptr);
}
