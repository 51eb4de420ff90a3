/*
 * Checks a lock that lets one holder per name exist at a time, backed by a lock file in the
 * runtime folder. HALVO_RUNTIME_DIR moves that folder into a temporary one for each test.
 * Contention is tried both between objects of this process and against a real second process, for
 * which the flock command must be installed. The last test covers how a name is turned into a file
 * name.
 */
#include "platform/SingleInstanceLock.h"

#include "platform/PlatformTestSupport.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using halvo_test::ClearRedirections;
using halvo_test::ScopedEnvironment;

namespace
{

// Whether another process could take the lock file now (flock(1) without waiting).
bool OtherProcessCanLock(const QString& file)
{
    // The command exits with 0 only if it got the lock and ran true. The lock is free again when
    // this returns. A command that cannot be started also counts as "no".
    return QProcess::execute(QStringLiteral("flock"), {QStringLiteral("-n"), file, QStringLiteral("true")}) ==
           0;
}

} // namespace

TEST(SingleInstanceLock, OneHolderPerNameUntilReleased)
{
    QTemporaryDir temp;
    ScopedEnvironment environment;
    ClearRedirections(environment);
    environment.Set("HALVO_RUNTIME_DIR", temp.path() + "/run");

    SingleInstanceLock first("584B71B2-BC7C-4d3b-9FC0-CA32C010DE57");
    SingleInstanceLock second("584B71B2-BC7C-4d3b-9FC0-CA32C010DE57");
    SingleInstanceLock other("another");
    ASSERT_TRUE(first.TryLock());
    // Asking again while already holding the lock succeeds, whereas a second object of the same
    // name is refused even within this process.
    EXPECT_TRUE(first.TryLock());
    EXPECT_FALSE(second.TryLock());
    EXPECT_TRUE(other.TryLock());

    const QString file = SingleInstanceLock::LockFilePath("584B71B2-BC7C-4d3b-9FC0-CA32C010DE57");
    EXPECT_EQ(file, temp.path() + "/run/584B71B2-BC7C-4d3b-9FC0-CA32C010DE57.lock");
    EXPECT_FALSE(OtherProcessCanLock(file));

    // Unlocking must free the lock at once, while the object still lives, for other processes as
    // well as for the second object.
    first.Unlock();
    EXPECT_TRUE(OtherProcessCanLock(file));
    EXPECT_TRUE(second.TryLock());
}

TEST(SingleInstanceLock, HeldByAnotherProcessMeansNo)
{
    QTemporaryDir temp;
    ScopedEnvironment environment;
    ClearRedirections(environment);
    environment.Set("HALVO_RUNTIME_DIR", temp.path());
    const QString file = SingleInstanceLock::LockFilePath("busy");

    QProcess holder;
    // flock(1) runs cat under the lock; cat ends when its input is closed, and flock with it.
    holder.start(QStringLiteral("flock"), {file, QStringLiteral("cat")});
    ASSERT_TRUE(holder.waitForStarted());
    // Until flock has taken the lock; the bound only ends a run whose holder never got it.
    const QDeadlineTimer bound(30000);
    // A started process has not necessarily locked yet, hence the polling. A probe may hold the
    // lock for a moment, but the holder runs flock without -n and so waits for it.
    while (OtherProcessCanLock(file) && !bound.hasExpired())
    {
        QThread::msleep(10);
    }
    ASSERT_FALSE(OtherProcessCanLock(file)) << "the holder never took the lock";
    SingleInstanceLock lock("busy");
    EXPECT_FALSE(lock.TryLock());
    // Closing the input ends cat and then flock. Waiting for the exit ensures that the lock is
    // gone before the same object tries again.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished());
    EXPECT_TRUE(lock.TryLock());
}

TEST(SingleInstanceLock, NamesCannotLeaveTheRuntimeFolder)
{
    QTemporaryDir temp;
    ScopedEnvironment environment;
    ClearRedirections(environment);
    environment.Set("HALVO_RUNTIME_DIR", temp.path());
    // Separators and blanks become underscores, and a leading dot gets one put before it: ../x/y
    // turns into .._x_y and then _.._x_y.
    EXPECT_EQ(SingleInstanceLock::LockFilePath("../x/y"), temp.path() + "/_.._x_y.lock");
    EXPECT_EQ(SingleInstanceLock::LockFilePath(".hidden"), temp.path() + "/_.hidden.lock");
    EXPECT_EQ(SingleInstanceLock::LockFilePath("Local\\a b"), temp.path() + "/Local_a_b.lock");
}
