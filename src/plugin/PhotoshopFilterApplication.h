#pragma once

#include "image/app/BaseGraphicsApplication.h"

// The application object of the plug-in, made for each run inside the host (which has none of its own).
class PhotoshopFilterApplication : public BaseGraphicsApplication
{
    Q_OBJECT

public:
    PhotoshopFilterApplication(int& argc, char** argv);

public slots:
    // Assertion reports handed over from worker threads (ReportFailedAssertion invokes it by name).
    void VlAssertFailed(QString fileName, uint lineNumber, QString function, void* result);
};
