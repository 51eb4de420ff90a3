/*
 * Runs a filter over a list of image files and answers its questions about the image, the mask,
 * colours and progress. LoadImage makes one entry current and sets sourceBuffer, from which the
 * filter's pixel requests are served; PutResultPixels gathers the rendered tiles in the same image
 * object, and SaveImage writes that object back under the entry's name. For an interactive load an
 * 8-bit working image and a pyramid of it are made as well, for the preview. ProcessAllFiles
 * drives load, render and save for each entry in turn and shows the collected errors at the end.
 */
#include "standalone/StandaloneHostAdapter.h"

#include "filter/IGeneralFilter.h"
#include "image/ImageOperations.h"
#include "image/PyramidReceiver.h"
#include "image/RenderThreadPool.h"
#include "image/ThreadSanitizerAnnotations.h"
#include "image/WaitServingEvents.h"
#include "image/app/BaseGraphicsApplication.h"
#include "image/resample/ResizeImage.h"
#include "platform/IPrompt.h"
#include "platform/widgets/WidgetPrompt.h"
#include "standalone/FileIdentity.h"
#include "standalone/ImageIO.h"
#include "standalone/ImageIOException.h"
#include "standalone/MainWindow.h"
#include "standalone/ReplacementFile.h"
#include "standalone/StandaloneColorServices.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QThread>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

namespace
{

// How often a wait for file work looks up from its event loop; it has nothing to poll.
constexpr int kFileWorkPollMs = 100;

// Looks the text up in the translation context "MainWindow"; tr() would search under this class's
// own name and miss texts translated for the window.
QString MainWindowText(const char* text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// A view of image over its own rectangle, owning nothing.
std::shared_ptr<Image<unsigned char>> ViewOf(Image<unsigned char>& image)
{
    return std::shared_ptr<Image<unsigned char>>(new Image<unsigned char>(image, image.Rect()),
                                                 DeleteImage<Image<unsigned char>>);
}

// Copies the pixels of area from one buffer to another of the same pixel size (VlImageBuffer::CopyRect, which
// copies nothing where the sizes differ). A whole image's copy is split among the render's workers, the GUI
// thread serving its events meanwhile: a serial copy into fresh memory took a quarter of a second on a
// 24-megapixel 16-bit image, with the window frozen.
void CopyPixels(const VlImageBuffer& from, VlImageBuffer& to, const VlRect& area)
{
    halvo::ForRowBands(area, [&](const VlRect& band) { to.CopyRect(band, from); });
}

} // namespace

// Runs work at once outside a batch, and on the render pool during one. Either way it returns only
// when work has ended and throws what work threw, so callers may capture their locals by reference
// and catch failures the same way in both cases.
template <typename Work>
void StandaloneHostAdapter::FileWork(Work&& work)
{
    if (!inBatch)
    {
        work();
        return;
    }
    // The pool has nothing else to do between two renders. The hand-over through the pool is restated for
    // thread checkers, which do not see Qt's own.
    std::exception_ptr error;
    halvo::HappensBefore(&error);
    const QFuture<void> done = QtConcurrent::run(&halvo::RenderThreadPool(),
                                                 [&]
                                                 {
                                                     halvo::HappensAfter(&error);
                                                     try
                                                     {
                                                         work();
                                                     }
                                                     catch (...)
                                                     {
                                                         // Carried across by hand because Qt hands on only
                                                         // exceptions derived from QException and replaces
                                                         // others with QUnhandledException; FailureText needs
                                                         // the original type to choose its message.
                                                         error = std::current_exception();
                                                     }
                                                     halvo::HappensBefore(&error);
                                                 });
    // Events are served here, so slots may run in the middle of a load or save. The wait must not
    // end early: error and the captured work live on this stack frame.
    halvo::WaitServingEvents(done, kFileWorkPollMs, [] {});
    halvo::HappensAfter(&error);
    if (error)
    {
        std::rethrow_exception(error);
    }
}

StandaloneHostAdapter::StandaloneHostAdapter() = default;

StandaloneHostAdapter::~StandaloneHostAdapter() = default;

void StandaloneHostAdapter::SetPrompt(IPrompt* replacement)
{
    // The prompt is borrowed, not owned, so it must outlive its use here. Null brings back the
    // on-screen prompt.
    prompt = replacement;
}

IPrompt& StandaloneHostAdapter::Prompt()
{
    if (prompt != nullptr)
    {
        return *prompt;
    }
    if (!screenPrompt)
    {
        // Made on first use, so a run that asks nothing, or has a replacement prompt, creates no
        // WidgetPrompt. It is then kept for later questions.
        screenPrompt = std::make_unique<WidgetPrompt>();
    }
    return *screenPrompt;
}

// Appends to the entries already present, each new one with empty parameters. The same name may
// appear twice; ProcessAllFiles deals with repeats.
void StandaloneHostAdapter::SetFileNames(QStringList fileNames)
{
    for (const QString& name : fileNames)
    {
        // Whatever its name, a file of the run is the user's own.
        halvo::ReplacementFile::KeepFile(name);
        fileEntries.append(FileEntry{name, ParameterMap()});
    }
}

// Turns a caught exception into a message by throwing it again and sorting it by type. A null
// failure throws nothing and so falls through to the general text.
QString StandaloneHostAdapter::FailureText(bool loading, const QString& fileName, std::exception_ptr failure)
{
    try
    {
        if (failure)
        {
            std::rethrow_exception(failure);
        }
    }
    catch (const ImageIOException& error)
    {
        // Both values go into one arg call, which replaces the markers in a single pass. With
        // chained calls a file name containing "%2" would itself be filled with the error message.
        return (loading ? tr("Unable to load '%1': %2") : tr("Unable to save '%1': %2"))
            .arg(fileName, error.message);
    }
    catch (const std::bad_alloc&)
    {
        return (loading ? tr("Unable to load '%1': Ran out of memory.") : tr("Unable to save '%1': Ran out of memory."))
            .arg(fileName);
    }
    catch (...)
    {
        // Any other failure gets the general text below.
    }
    return (loading ? tr("Unable to load '%1'. Please verify that it is a valid TIFF image.")
                    : tr("Unable to save '%1'. Please verify that it is a valid TIFF image."))
        .arg(fileName);
}

// Makes the entry at index current and returns whether that worked. An index out of range fails
// silently; a file that cannot be read is reported in a message box when interactive, otherwise in
// errorLog for the end of the batch.
bool StandaloneHostAdapter::LoadImage(int index, bool interactive)
{
    if (index < 0 || index >= fileEntries.size())
    {
        return false;
    }
    const QString fileName = fileEntries[index].fileName;
    std::shared_ptr<ImageIO> image;
    try
    {
        // Loaded into a fresh object, not into currentImage, so a failed load leaves the previous
        // image whole. It also means that results gathered for one file are not carried over to
        // the next.
        image = std::make_shared<ImageIO>();
        FileWork([&] { image->Load(fileName); });
    }
    catch (...)
    {
        const QString text = FailureText(true, fileName, std::current_exception());
        if (interactive)
        {
            Prompt().ShowMessage(QString(), text, PromptIcon::Warning, PromptButtons::Ok, PromptAnswer::Ok);
        }
        else
        {
            errorLog += text + QLatin1Char('\n');
        }
        return false;
    }

    // Members change only from here on, after the load has succeeded and any wait is over; code
    // run by the event loop in the meantime still sees the previous image.
    currentIndex = index;
    // The levels were made from the previous image. Clearing them before the switch keeps
    // GetPreviewSource from scaling old pixels for the new image.
    DestroyImagePyramid();
    currentImage = image;
    sourceBuffer = image->loadedPixels;
    // A batch skips this step: rendering reads sourceBuffer directly, and the 8-bit image and the
    // pyramid serve the preview alone.
    if (interactive)
    {
        PrepareImage();
    }
    return true;
}

// Gives target an 8-bit image of the loaded pixels: a view without a copy when they are 8-bit
// already, a converted copy when they are 16-bit. Without a loaded image target stays as it was.
// May throw std::bad_alloc, which PrepareImage handles.
void StandaloneHostAdapter::ConvertToWorkingImage(std::shared_ptr<Image<unsigned char>>& target)
{
    if (!sourceBuffer)
    {
        return;
    }
    const ImageFormat format = GetImageFormat();
    const VlRect rect = GetImageRect();
    const std::shared_ptr<VlImageBuffer> loaded = sourceBuffer;
    switch (loaded->bytesPerChannel)
    {
    case 1:
        // The view keeps the loaded pixels alive: a later batch load replaces sourceBuffer, not them.
        target = std::shared_ptr<Image<unsigned char>>(
            new Image<unsigned char>(format, loaded->data, loaded->rowBytes, loaded->rect),
            [loaded](Image<unsigned char>* view) { DeleteImage(view); });
        break;
    case 2:
    {
        // Converted into a local first and handed to target only when complete, so an allocation
        // that fails here leaves target unchanged.
        std::shared_ptr<Image<unsigned char>> copy(new Image<unsigned char>(format, rect),
                                                   DeleteImage<Image<unsigned char>>);
        const Image<unsigned short> view16(format, loaded->data, loaded->rowBytes, loaded->rect);
        Convert16To8(view16, *copy, rect);
        target = copy;
        break;
    }
    default:
        break;
    }
}

void StandaloneHostAdapter::PrepareImage()
{
    try
    {
        ConvertToWorkingImage(workingImage8);
    }
    catch (const std::bad_alloc&)
    {
        // No 8-bit copy of this image: the preview shows nothing rather than the previous image.
        workingImage8.reset();
        return;
    }
    // Must follow the conversion, as the pyramid is built from workingImage8.
    BuildImagePyramid();
}

// Writes the current image to the file of the current entry. A failure is added to errorLog, with
// no message box, and returned as false, so that ProcessAllFiles can go on with the next file.
bool StandaloneHostAdapter::SaveImage()
{
    if (!currentImage || currentIndex < 0 || currentIndex >= fileEntries.size())
    {
        return false;
    }
    const QString fileName = fileEntries[currentIndex].fileName;
    try
    {
        FileWork([&] { currentImage->Save(fileName); });
    }
    catch (...)
    {
        errorLog += FailureText(false, fileName, std::current_exception()) + QLatin1Char('\n');
        return false;
    }
    return true;
}

// Shows how many files are done, not which one is running: at the third of five files the loop
// passes 2 and the label reads "2 of 5 files processed". The total is the bar's maximum, so
// ProcessAllFiles sets the range first.
void StandaloneHostAdapter::SetFileCounter(int processed)
{
    if (mainWindow == nullptr)
    {
        return;
    }
    QProgressBar* bar = mainWindow->FileCounterBar();
    bar->setValue(processed);
    mainWindow->FileCounterLabel()->setText(MainWindowText("%1 of %2 files processed")
                                                .arg(QString::number(processed), QString::number(bar->maximum())));
}

void StandaloneHostAdapter::ProcessAllFiles(VlResult& result, IGeneralFilter* filter)
{
    // The files are read and written on a worker meanwhile, so that the window keeps painting and answering
    // its Cancel button between two renders as well.
    inBatch = true;
    // A scope guard: a shared_ptr given a deleter calls it even for a null pointer, where a
    // unique_ptr would not. So inBatch is cleared on every way out, the early return and
    // exceptions included.
    const std::shared_ptr<void> batchEnds(nullptr, [this](void*) { inBatch = false; });
    errorLog.clear();
    // This stands if no file gets as far as a render, for example when none can be loaded; load
    // failures are told through errorLog only.
    result = VlResult::Success;
    if (filter == nullptr)
    {
        result = VlResult::Failure;
        return;
    }
    const int count = GetImageCount();
    if (mainWindow != nullptr)
    {
        mainWindow->FileCounterBar()->setRange(0, count);
        // With a single file the counter would say nothing that the per-file bar does not, so both
        // its parts are hidden.
        mainWindow->FileCounterLabel()->setVisible(count > 1);
        mainWindow->FileCounterBar()->setVisible(count > 1);
    }

    // The files saved so far, as they are now: a later entry of one of them would load the blurred result
    // and blur it again. A file that failed stays open to a later entry, as it is still unchanged.
    std::vector<halvo::FileIdentity> saved;
    for (int i = 0; i < GetImageCount(); ++i)
    {
        SetFileCounter(i);
        // Compares identities instead of names, as two different paths can lead to one file. The
        // identity is taken afresh at each entry because an earlier save may have changed what the
        // path leads to.
        if (halvo::FileIdentity::Of(fileEntries[i].fileName).IsAmong(saved))
        {
            continue;
        }
        if (!LoadImage(i, false))
        {
            continue;
        }
        const QString fileName = fileEntries[i].fileName;
        if (mainWindow != nullptr)
        {
            mainWindow->SetCurrentFileName(QFileInfo(fileName).fileName());
        }
        VlResult ignored;
        // Each entry has its own parameters, stored by SetImageParameters, so they are set again
        // before each render.
        filter->SetParameters(ignored, fileEntries[i].parameters);
        // Starts as Failure, so a render that returns without setting a result is not taken for a
        // success and its file is not saved.
        VlResult rendered = VlResult::Failure;
        filter->Render(rendered);
        // The caller gets the result of the last file rendered: Failure followed by Success ends
        // as Success, with the failed file named in errorLog.
        result = rendered;
        if (rendered == VlResult::Success)
        {
            if (SaveImage())
            {
                // Taken after the save, so that it describes the file as it now stands under this
                // name. A failed save adds nothing, which leaves the file open to a later entry.
                saved.push_back(halvo::FileIdentity::Of(fileName));
            }
        }
        else if (rendered == VlResult::Cancelled)
        {
            // Cancelling ends the whole batch, not just this file. The cancelled file is not
            // saved; files saved before it keep their new contents.
            break;
        }
        else
        {
            // Otherwise a batch whose failed file is followed by a good one ends without a word of it.
            errorLog += tr("Unable to process '%1'.").arg(fileName) + QLatin1Char('\n');
        }
    }

    if (mainWindow != nullptr)
    {
        QProgressBar* perFileBar = mainWindow->PerFileBar();
        perFileBar->setValue(perFileBar->maximum());
        mainWindow->PerFileLabel()->setText(
            MainWindowText("%1% complete processing %2").arg(QString::number(100), mainWindow->CurrentFileName()));
        SetFileCounter(GetImageCount());
    }
    if (!errorLog.isEmpty())
    {
        // Reached after a cancel too, so errors of the files handled before it are still shown.
        ShowErrorDialog();
    }
}

void StandaloneHostAdapter::ShowErrorDialog()
{
    // The dialog lives on the stack and owns its child widgets, which go with it when exec has
    // returned. activeWindow may be null; the dialog then simply has no parent.
    QDialog dialog(QApplication::activeWindow(), Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
    dialog.setWindowTitle(BaseGraphicsApplication::ProductName());
    auto* layout = new QVBoxLayout(&dialog);
    auto* ok = new QPushButton(tr("OK"), &dialog);
    layout->addWidget(ok, 0, Qt::AlignRight);
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto* log = new QTextEdit(&dialog);
    log->setReadOnly(true);
    log->setMinimumWidth(450);
    // File names may hold "<" and ">": the log is plain text, never markup.
    log->setPlainText(errorLog);
    layout->addWidget(log);
    dialog.exec();
}

// Keeps the parameters with the current entry, for ProcessAllFiles to hand to the filter later.
// With no valid current entry they are dropped.
void StandaloneHostAdapter::SetImageParameters(const ParameterMap& parameters)
{
    if (currentIndex >= 0 && currentIndex < fileEntries.size())
    {
        fileEntries[currentIndex].parameters = parameters;
    }
}

bool StandaloneHostAdapter::AdvanceToNextImage(bool interactive)
{
    ++currentIndex;
    if (currentIndex < GetImageCount())
    {
        return LoadImage(currentIndex, interactive);
    }
    // Past the last entry the step is taken back, so the index stays on a real file: of 3 files,
    // index 2 goes to 3, is refused and returns to 2.
    --currentIndex;
    return false;
}

// ---- IHostAdapter

QString StandaloneHostAdapter::GetModuleFolder()
{
    return QCoreApplication::applicationDirPath();
}

QString StandaloneHostAdapter::GetInstallFolder()
{
    return GetModuleFolder();
}

int StandaloneHostAdapter::GetBytesPerChannel()
{
    // Without an image the answer is 1, so a caller always gets a usable depth.
    return sourceBuffer ? sourceBuffer->bytesPerChannel : 1;
}

VlRect StandaloneHostAdapter::GetDocumentRect()
{
    return GetImageRect();
}

QString StandaloneHostAdapter::GetDocumentName()
{
    return currentImage ? currentImage->fileName : QString();
}

VlRect StandaloneHostAdapter::GetImageRect()
{
    return sourceBuffer ? sourceBuffer->rect : VlRect();
}

VlRect StandaloneHostAdapter::GetSelectionRect()
{
    return GetImageRect();
}

bool StandaloneHostAdapter::HasMask()
{
    return false;
}

void StandaloneHostAdapter::GetMask(VlResult& result, const VlRect& /*area*/, VlImageBuffer& buffer)
{
    // No selection: the mask selects every pixel of the plane, whatever area says.
    const VlRect rect = buffer.rect;
    // Checked before the first write, so a plane of another depth comes back untouched.
    if (buffer.bytesPerChannel != 1 && buffer.bytesPerChannel != 2)
    {
        result = VlResult::Failure;
        return;
    }
    if (!rect.IsEmpty())
    {
        // Only the first row is written sample by sample; the rows below are copies of it. A plane
        // of 100 by 50 takes 100 sample writes and 49 row copies.
        unsigned char* first = buffer.RowAddress(rect.top);
        for (int x = 0; x < rect.Width(); ++x)
        {
            unsigned char* sample = first + std::ptrdiff_t(x) * buffer.pixelBytes;
            if (buffer.bytesPerChannel == 1)
            {
                *sample = 255;
            }
            else
            {
                const unsigned short full = 32768;
                // sample is a plain byte address; memcpy stores the two bytes without needing it
                // to be aligned for a short.
                std::memcpy(sample, &full, sizeof full);
            }
        }
        const std::size_t rowBytes = std::size_t(rect.Width()) * std::size_t(buffer.pixelBytes);
        for (int y = rect.top + 1; y < rect.bottom; ++y)
        {
            std::memcpy(buffer.RowAddress(y), first, rowBytes);
        }
    }
    result = VlResult::Success;
}

void StandaloneHostAdapter::GetSourcePixels(VlResult& result, VlImageBuffer& buffer)
{
    if (!sourceBuffer || buffer.pixelBytes != sourceBuffer->pixelBytes)
    {
        // A buffer of another layout would be read or written past its pixels.
        result = VlResult::Failure;
        return;
    }
    // Only the overlap is filled; pixels of the buffer outside the image keep what the caller put
    // there. For an image spanning columns 0 to 100 and a buffer spanning 90 to 120, just 10
    // columns are copied. No overlap at all still counts as success.
    const VlRect area = GetImageRect().Intersection(buffer.rect);
    if (!area.IsEmpty())
    {
        CopyPixels(*sourceBuffer, buffer, area);
    }
    result = VlResult::Success;
}

// Fills image, which may be one tile of the picture scaled to size, from a pyramid level or,
// failing that, from the full working image. With nothing to draw from, or a mode other than 1 and
// 2, image is left untouched and the result is Success.
void StandaloneHostAdapter::GetPreviewSource(VlResult& result, Image<unsigned char>& image, const int size[2],
                                             int mode)
{
    result = VlResult::Success;
    if (image.Rect().IsEmpty())
    {
        return;
    }
    // The rectangle of the whole scaled picture, not of the tile: it selects the pyramid level and
    // fixes the scale, so tiles asked for separately fit together.
    const VlRect destinationRect(0, 0, size[0], size[1]);
    std::shared_ptr<Image<unsigned char>> source;
    if (!pyramid.levels.empty())
    {
        pyramid.GetLevelFor(source, destinationRect);
    }
    if (!source)
    {
        source = workingImage8;
    }
    if (!source)
    {
        return;
    }
    const VlRect sourceRect = source->Rect();
    // A failed resample is the answer: its tiles are left as far as they got.
    try
    {
        if (mode == 1)
        {
            // The resampler wants a shared_ptr, while image belongs to the caller. ViewOf wraps
            // the same pixels, so the output lands in image and only the view is deleted
            // afterwards.
            ResizeImageRegion(result, ViewOf(image), source, sourceRect, destinationRect);
        }
        else if (mode == 2)
        {
            ResizeImageRegionLanczos(result, ViewOf(image), source, sourceRect, destinationRect);
        }
    }
    catch (const std::bad_alloc&)
    {
        result = VlResult::OutOfMemory;
    }
}

// Resamples the loaded pixels themselves, not the 8-bit working image, so 16-bit data keeps its
// depth until the last step. The buffer may have the source's depth, or 8 bits for a 16-bit
// source; 16 bits for an 8-bit source is a Failure. Without an image or with an empty buffer
// nothing is written and the result is Success.
void StandaloneHostAdapter::GetScaledSource(VlResult& result, VlImageBuffer& buffer, const int size[2],
                                            int /*mode*/)
{
    result = VlResult::Success;
    if (!sourceBuffer || buffer.rect.IsEmpty())
    {
        return;
    }
    const VlRect destinationRect(0, 0, size[0], size[1]);
    const VlRect sourceRect = GetImageRect();
    const ImageFormat format = GetImageFormat();
    const int depth = GetBytesPerChannel();
    const int jobs = QThread::idealThreadCount();
    // A failed resample is the answer: its tiles are left as far as they got, and a failed 16-bit one is never
    // converted into the caller's buffer.
    try
    {
        if (buffer.bytesPerChannel == depth)
        {
            ResizeImage(result, &buffer, sourceBuffer.get(), depth, format, sourceRect, destinationRect, 1, jobs);
        }
        else if (buffer.bytesPerChannel == 1 && depth == 2)
        {
            // The caller's buffer holds 8-bit samples: resample at 16 bits beside it, then convert into it.
            VlImageBuffer scratch(buffer.rect, 2, buffer.channels);
            ResizeImage(result, &scratch, sourceBuffer.get(), 2, format, sourceRect, destinationRect, 1, jobs);
            if (!result.IsSuccess())
            {
                return;
            }
            const Image<unsigned short> from(format, scratch.data, scratch.rowBytes, scratch.rect);
            Image<unsigned char> to(format, buffer.data, buffer.rowBytes, buffer.rect);
            Convert16To8(from, to, buffer.rect);
        }
        else
        {
            result = VlResult::Failure;
        }
    }
    catch (const std::bad_alloc&)
    {
        result = VlResult::OutOfMemory;
    }
}

void StandaloneHostAdapter::GetScaledMask(VlResult& result, SingleChannelImage<unsigned char>& /*mask*/,
                                          const int /*size*/[2])
{
    // Nothing is written to the mask: HasMask answers false for this host.
    result = VlResult::Success;
}

// Stores one rendered tile in the image that SaveImage will write. A render may deliver its result
// in several calls, which all land in the same buffer.
void StandaloneHostAdapter::PutResultPixels(VlResult& result, const VlImageBuffer& buffer)
{
    if (!currentImage || !sourceBuffer)
    {
        result = VlResult::Failure;
        return;
    }
    // Made at the first tile with the source's rectangle, depth and channels, so the result has
    // the layout of the loaded file; later tiles find it in place.
    if (!currentImage->pixelsToSave)
    {
        try
        {
            currentImage->pixelsToSave = std::make_shared<VlImageBuffer>(sourceBuffer->rect, sourceBuffer->bytesPerChannel,
                                                                         sourceBuffer->channels);
        }
        catch (const std::bad_alloc&)
        {
            result = VlResult::OutOfMemory;
            return;
        }
    }
    VlImageBuffer& pixels = *currentImage->pixelsToSave;
    // CopyRect copies nothing when pixel sizes differ, so without this test a tile that does not
    // fit would be lost and still reported as a success.
    if (buffer.pixelBytes != pixels.pixelBytes)
    {
        result = VlResult::Failure;
        return;
    }
    const VlRect area = buffer.rect.Intersection(pixels.rect);
    if (!area.IsEmpty())
    {
        CopyPixels(buffer, pixels, area);
    }
    result = VlResult::Success;
}

bool StandaloneHostAdapter::TestAbort()
{
    // Without a window there is nothing to press Cancel in, so the work is never aborted.
    return mainWindow != nullptr && mainWindow->IsCancelRequested();
}

void StandaloneHostAdapter::UpdateProgress(double fraction)
{
    if (mainWindow == nullptr)
    {
        return;
    }
    QProgressBar* bar = mainWindow->PerFileBar();
    // Maps the fraction onto the bar's own range and truncates: 0.256 on a bar from 0 to 200 gives
    // 51. The label below rounds instead, and shows 26%.
    bar->setValue(bar->minimum() + int(double(bar->maximum() - bar->minimum()) * fraction));
    mainWindow->PerFileLabel()->setText(MainWindowText("%1% complete processing %2")
                                            .arg(QString::number(fraction * 100.0, 'f', 0), mainWindow->CurrentFileName()));
}

// Only a fourth channel counts as alpha; any other count, or no image, gives three-channel RGB.
// The sample depth is not part of it: the same format is used for 8-bit and 16-bit images here.
ImageFormat StandaloneHostAdapter::GetImageFormat()
{
    const bool alpha = sourceBuffer && sourceBuffer->channels == 4;
    return ImageFormat{ColorModel::RGB, 3, alpha, 1, 1, alpha ? 4 : 3};
}

WId StandaloneHostAdapter::GetParentWindowHandle()
{
    // winId creates the native window if there is none yet, so this query can have an effect on
    // the widget.
    return mainWindow != nullptr ? mainWindow->winId() : WId(0);
}

QWidget* StandaloneHostAdapter::GetParentWidget()
{
    return mainWindow;
}

int StandaloneHostAdapter::ConvertColor(int sourceModel, const short source[4], int targetModel, short target[4])
{
    return StandaloneColorServices::ConvertColor(sourceModel, source, targetModel, target);
}

void StandaloneHostAdapter::PickColor(VlResult& result, int& model, short color[4])
{
    // Goes through Prompt(), so a replacement given to SetPrompt also answers the colour picker.
    StandaloneColorServices::PickColor(Prompt(), result, model, color);
}

void StandaloneHostAdapter::GetForegroundColor(VlResult& result, VlColor& color)
{
    StandaloneColorServices::GetForegroundColor(result, color);
}

void StandaloneHostAdapter::GetBackgroundColor(VlResult& result, VlColor& color)
{
    StandaloneColorServices::GetBackgroundColor(result, color);
}

bool StandaloneHostAdapter::CanOutputOnNewLayer()
{
    return false;
}

void* StandaloneHostAdapter::AllocMemory(unsigned int /*size*/)
{
    // Pixel memory of this host comes from the process heap (AllocatePixels).
    return nullptr;
}

// AllocMemory hands out no block, so there is nothing to release.
void StandaloneHostAdapter::FreeMemory(void* /*block*/)
{
}

bool StandaloneHostAdapter::IsMaskFromTransparency()
{
    return false;
}

bool StandaloneHostAdapter::IsRunFromStratic()
{
    return false;
}

void StandaloneHostAdapter::ColorCorrect(Image<unsigned char>& image, quint32* out32)
{
    const unsigned char* profile = currentImage ? currentImage->profileBytes.get() : nullptr;
    // The size is forced to 0 when there are no profile bytes, so a null pointer never travels
    // with a length. The bytes remain the property of currentImage.
    const std::uint32_t profileSize = currentImage && profile != nullptr ? currentImage->profileSize : 0;
    colorCorrection.Correct(image, out32, profile, profileSize);
}

bool StandaloneHostAdapter::HasScriptParameters()
{
    return false;
}

bool StandaloneHostAdapter::HasMultipleImages()
{
    return fileEntries.size() > 1;
}

int StandaloneHostAdapter::GetImageCount()
{
    return int(fileEntries.size());
}

int StandaloneHostAdapter::GetCurrentImageIndex()
{
    return currentIndex;
}

bool StandaloneHostAdapter::IsPluginHost()
{
    return false;
}

bool StandaloneHostAdapter::IsStandaloneHost()
{
    return true;
}

bool StandaloneHostAdapter::HasSelection()
{
    return false;
}

void* StandaloneHostAdapter::GetModuleInstance()
{
    return nullptr;
}

void StandaloneHostAdapter::ConnectPyramidReceiver(QObject* receiver)
{
    // The receiver is tied to the pyramid member, which is cleared and rebuilt in place for each
    // image, so it need not be connected again after a load.
    ConnectPyramidReceiverSlot(&pyramid, receiver);
}

void StandaloneHostAdapter::BuildImagePyramid()
{
    if (!workingImage8)
    {
        return;
    }
    VlResult ignored;
    // The result is dropped on purpose of the fallback: where no level can be had,
    // GetPreviewSource scales workingImage8 instead, so the preview does not depend on the
    // pyramid.
    pyramid.Build(ignored, workingImage8, nullptr);
}

void StandaloneHostAdapter::DestroyImagePyramid()
{
    pyramid.Clear();
}
