#pragma once

#include <QFinalState>
#include <QMainWindow>
#include <QState>
#include <QStateMachine>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class HandOverChannel;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class StandaloneHostAdapter;

// The standalone application's window: it collects the image files of one program start, shows them, and
// performs exactly one run: the first loadable file, the filter dialog on it, and on OK the batch that
// renders and saves every file (StandaloneHostAdapter). A run state machine (idle, dialog, processing,
// final) decides what the window shows; its end quits the application. The host adapter reads the
// cancel-requested flag for its abort test and drives the file counter, the per-file label and bar and the
// current file name while the batch runs. Boxes and the file dialog go through the adapter's prompt. GUI
// thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The adapter is not owned; it must outlive the window.
    explicit MainWindow(StandaloneHostAdapter* hostAdapter);
    ~MainWindow() override;

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The run: loads the first loadable file, runs the filter dialog for filterIndex, and on OK the batch.
    void Run(int filterIndex);

    // Called once at start-up, after the command-line files were added. False: this process opens its own
    // window, and collects the files of later starts when no other instance does (it then serves the
    // hand-over channel every 25 ms until its run starts). True: the instance that collects has confirmed
    // that it took this process's files (it takes a start's files only when each is an existing regular
    // file); the process ends without showing its window. False only once that instance can no longer take
    // them (it closed without confirming, or none was reached): once connected, this waits for its word
    // however long it takes, so the files are never dropped and never in two windows.
    bool AcquireSingleInstance();
    bool IsCollecting() const { return channel != nullptr; }
    HandOverChannel* Channel() const { return channel.get(); }

    // Whether a path may join the list from outside (a drop, a later start): an existing regular file.
    static bool IsListableFile(const QString& path);

    // Set once the user confirmed a cancel; never reset.
    bool IsCancelRequested() const { return cancelRequested; }
    void RequestCancel() { cancelRequested = true; }

    // The name (without folder) of the file the batch is processing.
    const QString& CurrentFileName() const { return currentFileName; }
    void SetCurrentFileName(const QString& name) { currentFileName = name; }

    bool IsBusy() const { return busy; }
    void SetBusy(bool isBusy) { busy = isBusy; }
    bool IsAutomated() const { return automated; }

    const QStringList& FileNames() const { return fileNames; }
    QListWidget* FileList() const { return fileList; }
    QPushButton* AddFilesButton() const { return addFilesButton; }
    QPushButton* CancelButton() const { return cancelButton; }
    QLabel* FileCounterLabel() const { return fileCounterLabel; }
    QProgressBar* FileCounterBar() const { return fileCounterBar; }
    QLabel* PerFileLabel() const { return perFileLabel; }
    QProgressBar* PerFileBar() const { return perFileBar; }

    StandaloneHostAdapter* HostAdapter() const { return hostAdapter; }
    // Running until the run has ended.
    const QStateMachine& RunStateMachine() const { return runMachine; }

signals:
    void filterDialogInvoked();
    void imageProcessingDone();
    void filterDialogAccepted();
    void filterDialogCanceled();
    void filterDialogFailed();
    void imageLoadingFailed();

public slots:
    void fileAdded(QString path);
    void CheckForClients();
    virtual void AddedFilesFromCommandLine();

private slots:
    void OnBrowseClicked();
    void cancelRender();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // Shows a critical box over the window titled with the application name.
    void ShowCritical(const QString& text);
    // Takes what later starts handed over; with drain set, also what is still on its way, as the last call
    // before the channel closes.
    void ServeHandOver(bool drain);
    // Asks "Are you sure you want to cancel?" when more than one file is in the batch; sets the flag on Yes
    // or at once for one file.
    void ConfirmCancel();

    QStateMachine runMachine;
    QState* idleState = nullptr;
    QState* dialogState = nullptr;
    QState* processingState = nullptr;
    QFinalState* finalState = nullptr;

private:
    StandaloneHostAdapter* hostAdapter;
    bool automated = false;
    QListWidget* fileList = nullptr;
    QStringList fileNames;
    std::unique_ptr<HandOverChannel> channel;
    QTimer clientTimer;
    QPushButton* addFilesButton = nullptr;
    bool cancelRequested = false;
    bool busy = false;
    QString currentFileName;
    QLabel* fileCounterLabel = nullptr;
    QProgressBar* fileCounterBar = nullptr;
    QLabel* perFileLabel = nullptr;
    QProgressBar* perFileBar = nullptr;
    QPushButton* cancelButton = nullptr;
};
