#pragma once

#include <QString>

// The named-mutex stand-in that keeps a program to one instance per user. The lock is an flock on a
// file in the runtime folder (SpecialFolders::RuntimeFolder), so the kernel drops it when the holder
// ends, however it ends. Locks of one name exclude each other whether they are held by two processes or
// by two objects of one process.
class SingleInstanceLock
{
public:
    explicit SingleInstanceLock(const QString& name);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Takes the lock without waiting; true when this object now holds it (also when it already did).
    // False when another holder has it or the lock file cannot be made.
    bool TryLock();
    void Unlock();
    bool IsLocked() const { return m_fd >= 0; }

    // The lock file of a name: the name with every character outside [A-Za-z0-9._-] replaced by "_",
    // followed by ".lock", in the runtime folder. Empty when there is no runtime folder.
    static QString LockFilePath(const QString& name);

private:
    QString m_name;
    int m_fd = -1;
};
