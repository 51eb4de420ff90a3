/*
 * Links a sender's signal to a receiver's slot by name, once their meta-objects show that both
 * exist.
 */
#include "image/PyramidReceiver.h"

#include <QMetaObject>
#include <QObject>

bool ConnectPyramidReceiverSlot(const QObject* sender, QObject* receiver)
{
    if (sender == nullptr || receiver == nullptr)
    {
        return false;
    }
    // Check first: a string connection to a missing member only warns.
    const QMetaObject* senderMeta = sender->metaObject();
    const QMetaObject* receiverMeta = receiver->metaObject();
    if (senderMeta->indexOfSignal("PyramidCompleted()") < 0 ||
        receiverMeta->indexOfSlot("ForceReloadOfImages()") < 0)
    {
        return false;
    }
    // UniqueConnection refuses a duplicate: a repeated call for the same pair returns false while
    // the first connection stays.
    return bool(QObject::connect(sender, SIGNAL(PyramidCompleted()), receiver, SLOT(ForceReloadOfImages()),
                                 Qt::UniqueConnection));
}
