#pragma once

#include "standalone/MainWindow.h"

class QPushButton;

// The window the program shows: the main window with the "Run Halvo" button, and a run that starts by
// itself 800 ms after start-up when the files came from the command line.
class Halvo2MainWindow : public MainWindow
{
    Q_OBJECT

public:
    explicit Halvo2MainWindow(StandaloneHostAdapter* hostAdapter);
    ~Halvo2MainWindow() override;

    QPushButton* RunButton() const { return runButton; }

public slots:
    void AddedFilesFromCommandLine() override;

private slots:
    void OnRunHalvoSelected();
    void autorunIfAutomated();

private:
    QPushButton* runButton = nullptr;
};
