/*
 * Picks the translated message for a result code; a code that is neither Failure nor OutOfMemory
 * matches no branch and leaves the message a null string.
 */
#include "dialog/PreviewErrorException.h"

#include <QCoreApplication>

PreviewErrorException::PreviewErrorException(VlResult code)
{
    if (code == VlResult::Failure)
    {
        message = QCoreApplication::translate(
            "QObject",
            "A general error occurred during previewing.  Restarting the application may fix the problem.");
    }
    else if (code == VlResult::OutOfMemory)
    {
        message = QCoreApplication::translate(
            "QObject", "The filter ran out of available memory while rendering the preview image.");
    }
}
