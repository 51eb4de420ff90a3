#pragma once

class QObject;

// What the engine knows of the dialog side: a receiver is any QObject with a public slot
// ForceReloadOfImages(), which the image pyramid's PyramidCompleted() signal reaches when its last level is
// done. Connected by signature so that the engine needs no dialog headers.
//
// Connects sender's PyramidCompleted() to receiver's ForceReloadOfImages() (queued when they live on
// different threads). Returns false, connecting nothing, when either side lacks its half or receiver is null.
bool ConnectPyramidReceiverSlot(const QObject* sender, QObject* receiver);
