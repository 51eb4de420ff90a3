#pragma once

#include <QMainWindow>
#include <QString>

class QLabel;
class QProgressBar;
class StandaloneHostAdapter;

// The standalone application's window: the files of one run and the progress of their batch. The host
// adapter reads the cancel-requested flag for its abort test and drives the file counter, the per-file
// label and bar, and the current file name while the batch runs. GUI thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    // The adapter is not owned; it must outlive the window.
    explicit MainWindow(StandaloneHostAdapter* hostAdapter);
    ~MainWindow() override;

    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Set once the user confirmed a cancel; never reset.
    bool IsCancelRequested() const { return cancelRequested; }
    void RequestCancel() { cancelRequested = true; }

    // The name (without folder) of the file the batch is processing.
    const QString& CurrentFileName() const { return currentFileName; }
    void SetCurrentFileName(const QString& name) { currentFileName = name; }

    bool IsBusy() const { return busy; }
    void SetBusy(bool isBusy) { busy = isBusy; }

    QLabel* FileCounterLabel() const { return fileCounterLabel; }
    QProgressBar* FileCounterBar() const { return fileCounterBar; }
    QLabel* PerFileLabel() const { return perFileLabel; }
    QProgressBar* PerFileBar() const { return perFileBar; }

    StandaloneHostAdapter* HostAdapter() const { return hostAdapter; }

private:
    StandaloneHostAdapter* hostAdapter;
    bool cancelRequested = false;
    bool busy = false;
    QString currentFileName;
    QLabel* fileCounterLabel = nullptr;
    QProgressBar* fileCounterBar = nullptr;
    QLabel* perFileLabel = nullptr;
    QProgressBar* perFileBar = nullptr;
};
