/*
 * Builds the window, collects image paths and carries out the run on them. Paths from the file
 * dialog, from drops and from later starts all pass through fileAdded into fileNames and the
 * visible list. AcquireSingleInstance either sends fileNames to another process or opens the
 * channel and starts clientTimer, whose ticks lead to ServeHandOver. Run closes that channel,
 * gives fileNames to the host adapter and emits a signal at each stage. The state machine set up
 * in the constructor turns those signals into widget states and finally quits the application.
 */
#include "standalone/MainWindow.h"

#include "filter/GeneralFilter.h"
#include "image/app/BaseGraphicsApplication.h"
#include "platform/IPrompt.h"
#include "standalone/HandOverChannel.h"
#include "standalone/StandaloneHostAdapter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace
{
const char kBrowseDirKey[] = "BrowseDir";

// Start-up tries to collect, else to hand over, this often: a collector that is just starting or just
// giving up may have the lock without the socket for a moment.
constexpr int kHandOverAttempts = 3;
// The pause follows each attempt that found no collector, the last included, so start-up sleeps at
// most 3 x 20 = 60 ms here.
constexpr unsigned long kHandOverRetryMs = 20;

// A later start runs in a folder of its own: its names go out absolute.
QStringList AbsoluteNames(const QStringList& names)
{
    QStringList absolute;
    absolute.reserve(names.size());
    for (const QString& name : names)
    {
        // Resolved against this process's current folder: started in /data, "a.tif" goes out as
        // "/data/a.tif". ServeHandOver refuses a start that sends a relative name.
        absolute.append(QDir::isAbsolutePath(name) ? name : QDir::current().absoluteFilePath(name));
    }
    return absolute;
}
} // namespace

bool MainWindow::IsListableFile(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && info.isFile();
}

bool MainWindow::AcquireSingleInstance()
{
    // Taken from fileNames once, before the first attempt, so files added after this call are not
    // part of what is sent.
    const QStringList names = AbsoluteNames(fileNames);
    auto opened = std::make_unique<HandOverChannel>();
    const auto collect = [&]
    {
        if (!opened->Open())
        {
            return false;
        }
        // Leaves opened null, so collect must not run again after it has succeeded; both callers
        // below return without another attempt.
        channel = std::move(opened);
        clientTimer.start(25);
        return true;
    };
    for (int attempt = 0; attempt < kHandOverAttempts; ++attempt)
    {
        // Collecting is tried before sending, so the first start finds its role without looking
        // for another instance. The answer is false because a collector shows its own window.
        if (collect())
        {
            return false;
        }
        switch (HandOverChannel::Send(names))
        {
        case HandOverChannel::Result::Taken:
            return true;
        case HandOverChannel::Result::Unavailable:
            return false;
        case HandOverChannel::Result::NotTaken:
            // The collector closed without taking the files, and never takes them now: it refused them, or
            // gave up at the start of its run, and then this start may collect. Either way it keeps its files
            // and its own window; the lock keeps a second collector out.
            collect();
            // The outcome of collect() does not change the answer: with or without the channel,
            // this start keeps its window.
            return false;
        case HandOverChannel::Result::NoCollector:
            // Nothing was sent: trying again can only hand the files over once.
            QThread::msleep(kHandOverRetryMs);
            break;
        }
    }
    // After three attempts without a collector, channel is still null. The window then works
    // alone, and ServeHandOver and Run skip their channel steps.
    return false;
}

MainWindow::MainWindow(StandaloneHostAdapter* hostAdapter) : QMainWindow(nullptr), hostAdapter(hostAdapter)
{
    setWindowTitle(BaseGraphicsApplication::ProductName());
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setAcceptDrops(true);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    addFilesButton = new QPushButton(tr("Add Files..."), central);
    addFilesButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    addFilesButton->setMinimumWidth(50);
    connect(addFilesButton, &QPushButton::clicked, this, &MainWindow::OnBrowseClicked);
    auto* filesLabel = new QLabel(tr("Files to process:"), central);
    fileList = new QListWidget(central);
    fileList->setMinimumSize(400, 250);
    fileCounterLabel = new QLabel(central);
    fileCounterBar = new QProgressBar(central);
    fileCounterBar->setTextVisible(false);
    // A maximum of 1 keeps ConfirmCancel from asking until a larger batch size is set, and avoids
    // the 0 to 0 range that Qt draws as a busy indicator.
    fileCounterBar->setRange(0, 1);
    perFileLabel = new QLabel(central);
    perFileBar = new QProgressBar(central);
    perFileBar->setTextVisible(false);
    cancelButton = new QPushButton(tr("Cancel"), central);
    cancelButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cancelButton->setToolTip(tr("Click to cancel the render operation."));
    // Escape acts as a click on this button; Qt leaves the shortcut inactive while the button is
    // hidden.
    cancelButton->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(cancelButton, &QPushButton::clicked, this, &MainWindow::cancelRender);

    for (QWidget* widget : std::initializer_list<QWidget*>{addFilesButton, filesLabel, fileList, fileCounterLabel,
                                                           fileCounterBar, perFileLabel, perFileBar, cancelButton})
    {
        layout->addWidget(widget, 0);
    }
    setCentralWidget(central);

    // The run: what each state shows is assigned on entry and never restored.
    idleState = new QState(&runMachine);
    dialogState = new QState(&runMachine);
    processingState = new QState(&runMachine);
    finalState = new QFinalState(&runMachine);
    idleState->assignProperty(addFilesButton, "enabled", true);
    idleState->assignProperty(fileList, "enabled", true);
    idleState->assignProperty(fileCounterLabel, "visible", false);
    idleState->assignProperty(fileCounterBar, "visible", false);
    idleState->assignProperty(perFileLabel, "visible", false);
    idleState->assignProperty(perFileBar, "visible", false);
    idleState->assignProperty(cancelButton, "visible", false);
    dialogState->assignProperty(addFilesButton, "enabled", false);
    dialogState->assignProperty(fileList, "enabled", true);
    dialogState->assignProperty(fileCounterLabel, "visible", false);
    dialogState->assignProperty(fileCounterBar, "visible", false);
    dialogState->assignProperty(perFileLabel, "visible", false);
    dialogState->assignProperty(perFileBar, "visible", false);
    dialogState->assignProperty(cancelButton, "visible", false);
    // The file counter label and bar are not assigned here, so entering this state leaves them as
    // dialogState did, hidden, until something else shows them.
    processingState->assignProperty(addFilesButton, "enabled", false);
    processingState->assignProperty(fileList, "enabled", true);
    processingState->assignProperty(perFileLabel, "visible", true);
    processingState->assignProperty(perFileBar, "visible", true);
    processingState->assignProperty(cancelButton, "visible", true);
    // A signal moves the machine only from the state that lists it here. All paths out of
    // dialogState and processingState lead to finalState, so a run that has left idle cannot
    // return to it.
    idleState->addTransition(this, &MainWindow::filterDialogInvoked, dialogState);
    dialogState->addTransition(this, &MainWindow::filterDialogAccepted, processingState);
    dialogState->addTransition(this, &MainWindow::imageLoadingFailed, finalState);
    dialogState->addTransition(this, &MainWindow::filterDialogCanceled, finalState);
    dialogState->addTransition(this, &MainWindow::filterDialogFailed, finalState);
    processingState->addTransition(this, &MainWindow::imageProcessingDone, finalState);

    // Before the machine runs, the widgets look as idle will make them.
    fileCounterLabel->setVisible(false);
    fileCounterBar->setVisible(false);
    perFileLabel->setVisible(false);
    perFileBar->setVisible(false);
    cancelButton->setVisible(false);

    connect(&clientTimer, &QTimer::timeout, this, &MainWindow::CheckForClients);
    if (QCoreApplication* application = QCoreApplication::instance())
    {
        connect(&runMachine, &QStateMachine::finished, application, &QCoreApplication::quit);
    }
    runMachine.setInitialState(idleState);
    // The start is asynchronous: idleState is entered once the event loop gets control. A
    // filterDialogInvoked emitted before that would find no active transition and be lost, so Run
    // has to come later.
    runMachine.start();
}

// Defined here because destroying the unique_ptr needs the complete HandOverChannel, which the
// header only declares.
MainWindow::~MainWindow() = default;

// Extends the list for the run and the one on screen together, so that they stay in step. The path
// is not checked here, and a file added twice is listed twice.
void MainWindow::fileAdded(QString path)
{
    fileNames.append(path);
    fileList->addItem(path);
}

void MainWindow::CheckForClients()
{
    ServeHandOver(false);
}

void MainWindow::ServeHandOver(bool drain)
{
    if (!channel)
    {
        return;
    }
    channel->Serve(
        [this](const QStringList& names)
        {
            // A start's names come whole or not at all: refused, they stay with their own window, which
            // reports what cannot be read.
            for (const QString& name : names)
            {
                // The whole list is checked before the first name is added. With three names of
                // which the second is a folder, this returns false and the first is not added
                // either.
                if (!QDir::isAbsolutePath(name) || !IsListableFile(name))
                {
                    return false;
                }
            }
            // Handed-over files never start a run by themselves.
            for (const QString& name : names)
            {
                fileAdded(name);
            }
            return true;
        },
        drain);
}

void MainWindow::AddedFilesFromCommandLine()
{
    // The states assign only this button's "enabled" property, so no later transition makes it
    // visible again.
    addFilesButton->hide();
    automated = true;
}

void MainWindow::ShowCritical(const QString& text)
{
    hostAdapter->Prompt().ShowMessageFor(this, QCoreApplication::applicationName(), text, PromptIcon::Critical,
                                         PromptButtons::Ok, PromptAnswer::Ok);
}

void MainWindow::Run(int filterIndex)
{
    // Returning before filterDialogInvoked leaves the machine in idleState and the channel open,
    // so files can still be added and the application does not quit.
    if (fileNames.isEmpty())
    {
        ShowCritical(tr("No images to process. Select an image and try again."));
        return;
    }
    if (channel)
    {
        // The last pick-up takes what is on its way; from here on later starts open windows of their own.
        clientTimer.stop();
        ServeHandOver(true);
        channel.reset();
    }
    emit filterDialogInvoked();
    // Comes after the drain, so files from that last pick-up belong to this run.
    hostAdapter->SetFileNames(fileNames);

    bool errorOccurred = false;
    bool loaded = false;
    // Stops at the first file that loads. If file 0 fails and file 1 loads, file 2 is not tried
    // here; the user sees the error box and the run goes on with file 1.
    for (int index = 0; index < hostAdapter->GetImageCount(); ++index)
    {
        if (hostAdapter->LoadImage(index, false))
        {
            hostAdapter->PrepareImage();
            loaded = true;
            break;
        }
        errorOccurred = true;
    }
    if (errorOccurred)
    {
        if (!loaded)
        {
            ShowCritical(tr("One or more errors occurred while reading images.  No images were able to be loaded, "
                            "so the operation cannot continue."));
            emit imageLoadingFailed();
            return;
        }
        ShowCritical(tr("One or more errors occurred while reading images."));
    }

    IGeneralFilter* made = CreateFilter(hostAdapter, filterIndex);
    if (made == nullptr)
    {
        ShowCritical(tr("General error processing image.  Reinstalling the product may fix the problem. (2)"));
        emit filterDialogFailed();
        return;
    }
    // Ties the filter to DeleteGeneralFilter on every way out of the function; it is released
    // after the last signal has been emitted.
    const std::shared_ptr<IGeneralFilter> filter(made, DeleteGeneralFilter);
    // Starts as Failure, so a dialog that sets no result counts as failed and the batch does not
    // start.
    VlResult result = VlResult::Failure;
    filter->RunDialog(result);
    if (result == VlResult::Success)
    {
        emit filterDialogAccepted();
        // While this is set, closeEvent keeps the window open and treats closing as a request to
        // cancel.
        busy = true;
        VlResult batch = VlResult::Success;
        hostAdapter->ProcessAllFiles(batch, filter.get());
        busy = false;
        // A cancelled batch gets no error box. Success, cancel and failure all go on to
        // imageProcessingDone, which ends the run.
        if (batch != VlResult::Success && batch != VlResult::Cancelled)
        {
            ShowCritical(tr("The operation failed."));
        }
        emit imageProcessingDone();
    }
    else if (result == VlResult::Cancelled)
    {
        emit filterDialogCanceled();
    }
    else
    {
        ShowCritical(tr("The operation failed."));
        emit filterDialogFailed();
    }
}

void MainWindow::ConfirmCancel()
{
    // The counter bar's maximum serves as the batch size: at 5 the user is asked, at 1 the flag is
    // set at once. Answering No leaves the flag as it was.
    if (fileCounterBar->maximum() >= 2)
    {
        const PromptAnswer answer = hostAdapter->Prompt().ShowMessageFor(
            this, BaseGraphicsApplication::ProductName(), tr("Are you sure you want to cancel?"), PromptIcon::None,
            PromptButtons::YesNo, PromptAnswer::Yes);
        if (answer == PromptAnswer::Yes)
        {
            cancelRequested = true;
        }
        return;
    }
    cancelRequested = true;
}

void MainWindow::cancelRender()
{
    ConfirmCancel();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!busy)
    {
        // A window on its way out takes no more files: what is on its way is closed unanswered, and later
        // starts open windows of their own.
        clientTimer.stop();
        channel.reset();
        event->accept();
        return;
    }
    // The window stays until the batch returns; imageProcessingDone then brings the machine to its
    // final state, which quits the application.
    event->ignore();
    ConfirmCancel();
}

void MainWindow::OnBrowseClicked()
{
    QSettings settings;
    const QString folder = settings.value(QLatin1String(kBrowseDirKey), QString()).toString();
    QStringList chosen;
    // Dismissing the dialog or choosing nothing leaves both the list and the remembered folder
    // unchanged.
    if (!hostAdapter->Prompt().ChooseFiles(this, QStringLiteral("Open File"), folder,
                                           QStringLiteral("TIFF Images(*.tif *.tiff *jpg *jpeg)"), &chosen) ||
        chosen.isEmpty())
    {
        return;
    }
    // Only the first file's folder is remembered: "/photos/a.tif" stores "/photos", where the next
    // dialog starts.
    settings.setValue(QLatin1String(kBrowseDirKey), QFileInfo(chosen.first()).absolutePath());
    for (const QString& path : chosen)
    {
        fileAdded(path);
    }
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list")))
    {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event)
{
    if (event->mimeData()->hasUrls())
    {
        for (const QUrl& url : event->mimeData()->urls())
        {
            const QString path = url.toLocalFile();
            // A URL that is not a local file gives an empty path, which is rejected here. Unlike a
            // hand-over, a drop is filtered item by item: a folder among the files is skipped and
            // the rest are added.
            if (IsListableFile(path))
            {
                fileAdded(path);
            }
        }
    }
    event->acceptProposedAction();
}
