#pragma once

#include "image/app/BaseGraphicsApplication.h"
#include "standalone/StandaloneHostAdapter.h"

class MainWindow;

// The standalone program's application object: owns the host adapter, takes the system's file-open events
// into the main window, and is the GUI-thread end of assertion reports from other threads.
class StandaloneHostApplication : public BaseGraphicsApplication
{
    Q_OBJECT

public:
    StandaloneHostApplication(int& argc, char** argv);
    // Stops the adapter's pyramid before the adapter goes.
    ~StandaloneHostApplication() override;

    StandaloneHostAdapter hostAdapter;
    // Not owned; set by main once the window exists.
    MainWindow* mainWindow = nullptr;

public slots:
    void VlAssertFailed(QString fileName, uint lineNumber, QString function, void* result);

protected:
    bool event(QEvent* event) override;
};
