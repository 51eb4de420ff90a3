/*
 * Runs the application object's own work: it passes file-open events to the main window and
 * assertion reports to ReportFailedAssertion, and takes down the image pyramid before hostAdapter
 * is destroyed.
 */
#include "standalone/StandaloneHostApplication.h"

#include "image/app/ReportFailedAssertion.h"
#include "standalone/MainWindow.h"

#include <QFileOpenEvent>

StandaloneHostApplication::StandaloneHostApplication(int& argc, char** argv) : BaseGraphicsApplication(argc, argv)
{
}

StandaloneHostApplication::~StandaloneHostApplication()
{
    hostAdapter.DestroyImagePyramid();
}

void StandaloneHostApplication::VlAssertFailed(QString fileName, uint lineNumber, QString function, void* result)
{
    // The byte arrays are temporaries that live until this call returns, so the pointers passed
    // here must not be kept.
    ReportFailedAssertion(fileName.toLatin1().constData(), int(lineNumber), function.toLatin1().constData(),
                          static_cast<int*>(result));
}

bool StandaloneHostApplication::event(QEvent* event)
{
    if (event->type() != QEvent::FileOpen)
    {
        return BaseGraphicsApplication::event(event);
    }
    // A file named before the window exists is dropped.
    if (mainWindow != nullptr)
    {
        mainWindow->fileAdded(static_cast<QFileOpenEvent*>(event)->file());
        mainWindow->AddedFilesFromCommandLine();
    }
    return true;
}
