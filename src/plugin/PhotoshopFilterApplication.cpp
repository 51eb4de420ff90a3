/*
 * Passes assertion reports that reach the application object on to ReportFailedAssertion, with the
 * text in the local 8-bit encoding.
 */
#include "plugin/PhotoshopFilterApplication.h"

#include "image/app/ReportFailedAssertion.h"

PhotoshopFilterApplication::PhotoshopFilterApplication(int& argc, char** argv) : BaseGraphicsApplication(argc, argv)
{
}

void PhotoshopFilterApplication::VlAssertFailed(QString fileName, uint lineNumber, QString function, void* result)
{
    // Named arrays keep the pointers passed below alive.
    const QByteArray file = fileName.toLocal8Bit();
    const QByteArray name = function.toLocal8Bit();
    ReportFailedAssertion(file.constData(), int(lineNumber), name.constData(), static_cast<int*>(result));
}
