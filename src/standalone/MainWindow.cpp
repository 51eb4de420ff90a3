#include "standalone/MainWindow.h"

#include "filter/GeneralFilter.h"
#include "image/app/BaseGraphicsApplication.h"
#include "platform/IPrompt.h"
#include "platform/SpecialFolders.h"
#include "standalone/StandaloneHostAdapter.h"

#include <QApplication>
#include <QBuffer>
#include <QCloseEvent>
#include <QDataStream>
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
#include <QSharedMemory>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>
#include <memory>

namespace
{
const char kBrowseDirKey[] = "BrowseDir";

// The list as the segment holds it: a 32-bit count, then each path as a data-stream string. Entries read
// before the data ends are kept.
QStringList ReadList(const QByteArray& bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_4_6);
    quint32 count = 0;
    in >> count;
    QStringList list;
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i)
    {
        QString path;
        in >> path;
        if (in.status() != QDataStream::Ok)
        {
            break;
        }
        list.append(path);
    }
    return list;
}

QByteArray WriteList(const QStringList& list)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_4_6);
    out << quint32(list.size());
    for (const QString& path : list)
    {
        out << path;
    }
    return bytes;
}
} // namespace

QString MainWindow::SegmentKey()
{
    const QString folder = SpecialFolders::RuntimeFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/rt-4x534");
}

bool MainWindow::AcquireSingleInstance()
{
    const QString key = SegmentKey();
    if (key.isEmpty())
    {
        return false;
    }
    // The key names this user's runtime folder, so each user has a segment of their own. (A native key
    // would leave the segment's lock without a semaphore: Qt derives that one from the plain key only.)
    auto segment = std::make_unique<QSharedMemory>();
    segment->setKey(key);
    // A segment left by a process that died: attaching and detaching again removes it when no one else
    // holds it, so that this start does not hand its files to no one.
    if (segment->attach())
    {
        segment->detach();
    }
    if (segment->create(kSegmentSize))
    {
        if (!segment->lock())
        {
            return false;
        }
        const QByteArray empty = WriteList({});
        std::memcpy(segment->data(), empty.constData(), std::size_t(empty.size()));
        segment->unlock();
        sharedSegment = segment.release();
        clientTimer.start(25);
        return false;
    }
    if (!segment->attach() || !segment->lock())
    {
        return false;
    }
    QStringList list =
        ReadList(QByteArray::fromRawData(static_cast<const char*>(segment->constData()), kSegmentSize));
    list.append(fileNames);
    const QByteArray combined = WriteList(list);
    const bool fits = combined.size() <= kSegmentSize;
    if (fits)
    {
        std::memcpy(segment->data(), combined.constData(), std::size_t(combined.size()));
    }
    segment->unlock();
    return fits;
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
    fileCounterBar->setRange(0, 1);
    perFileLabel = new QLabel(central);
    perFileBar = new QProgressBar(central);
    perFileBar->setTextVisible(false);
    cancelButton = new QPushButton(tr("Cancel"), central);
    cancelButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    cancelButton->setToolTip(tr("Click to cancel the render operation."));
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
    processingState->assignProperty(addFilesButton, "enabled", false);
    processingState->assignProperty(fileList, "enabled", true);
    processingState->assignProperty(perFileLabel, "visible", true);
    processingState->assignProperty(perFileBar, "visible", true);
    processingState->assignProperty(cancelButton, "visible", true);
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
    runMachine.start();
}

MainWindow::~MainWindow()
{
    delete sharedSegment;
}

void MainWindow::fileAdded(QString path)
{
    fileNames.append(path);
    fileList->addItem(path);
}

void MainWindow::CheckForClients()
{
    if (sharedSegment == nullptr || !sharedSegment->lock())
    {
        return;
    }
    // Read in place: the poll runs 40 times a second and must not copy the whole segment each time.
    const QStringList handedOver =
        ReadList(QByteArray::fromRawData(static_cast<const char*>(sharedSegment->constData()), kSegmentSize));
    // Handed-over files never start a run by themselves.
    for (const QString& path : handedOver)
    {
        fileAdded(path);
    }
    const QByteArray empty = WriteList({});
    std::memcpy(sharedSegment->data(), empty.constData(), std::size_t(empty.size()));
    sharedSegment->unlock();
}

void MainWindow::AddedFilesFromCommandLine()
{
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
    if (fileNames.isEmpty())
    {
        ShowCritical(tr("No images to process. Select an image and try again."));
        return;
    }
    if (sharedSegment != nullptr)
    {
        clientTimer.stop();
        CheckForClients();
        delete sharedSegment;
        sharedSegment = nullptr;
    }
    emit filterDialogInvoked();
    hostAdapter->SetFileNames(fileNames);

    bool errorOccurred = false;
    bool loaded = false;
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
    const std::shared_ptr<IGeneralFilter> filter(made, DeleteGeneralFilter);
    VlResult result = VlResult::Failure;
    filter->RunDialog(result);
    if (result == VlResult::Success)
    {
        emit filterDialogAccepted();
        busy = true;
        VlResult batch = VlResult::Success;
        hostAdapter->ProcessAllFiles(batch, filter.get());
        busy = false;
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
        event->accept();
        return;
    }
    event->ignore();
    ConfirmCancel();
}

void MainWindow::OnBrowseClicked()
{
    QSettings settings;
    const QString folder = settings.value(QLatin1String(kBrowseDirKey), QString()).toString();
    QStringList chosen;
    if (!hostAdapter->Prompt().ChooseFiles(this, QStringLiteral("Open File"), folder,
                                           QStringLiteral("TIFF Images(*.tif *.tiff *jpg *jpeg)"), &chosen) ||
        chosen.isEmpty())
    {
        return;
    }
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
            const QFileInfo info(path);
            if (!path.isEmpty() && info.exists() && info.isFile())
            {
                fileAdded(path);
            }
        }
    }
    event->acceptProposedAction();
}
