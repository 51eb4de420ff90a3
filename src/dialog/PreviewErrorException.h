#pragma once

#include "image/VlResult.h"

#include <QMetaType>
#include <QString>

#include <exception>

// A preview failure as the user is told of it: only the message survives, the code it was made from does
// not. Copies share the message. Travels by value through the preview's renderingError signals to the scene,
// all on the GUI thread.
class PreviewErrorException : public std::exception
{
public:
    // The message of code -1 (a general error) or -108 (out of memory); any other code gives no message.
    explicit PreviewErrorException(VlResult code = VlResult::Failure);

    const char* what() const noexcept override { return "preview failed"; }

    QString message;
};

Q_DECLARE_METATYPE(PreviewErrorException)
