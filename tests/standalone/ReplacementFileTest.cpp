// The temporaries that saves leave beside the photos when a batch is killed, and the saves running at the same
// time as the one that clears them away.

#include "standalone/ImageIO.h"
#include "standalone/ImageIOTestSupport.h"
#include "standalone/ReplacementFile.h"
#include "standalone/TestImageFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testfiles;
using namespace imageiotest;

namespace
{

class ReplacementFileTest : public testing::Test
{
protected:
    QString Path(const QString& name) const { return folder.filePath(name); }

    QStringList Entries(const QString& path) const
    {
        return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                    QDir::Name);
    }
    QStringList Entries() const { return Entries(folder.path()); }

    QTemporaryDir folder;
};

// Another process that holds a lock on path as a save in progress does, until it is ended.
class LockingProcess
{
public:
    explicit LockingProcess(const QString& path)
    {
        // flock(1) takes the lock, then the shell says so and waits on its input for as long as the test runs.
        process.start(QStringLiteral("flock"),
                      {QStringLiteral("--exclusive"), path, QStringLiteral("sh"), QStringLiteral("-c"),
                       QStringLiteral("echo locked; exec cat >/dev/null")});
        locked = process.waitForReadyRead(30000) && process.readAll().startsWith("locked");
    }
    ~LockingProcess()
    {
        process.closeWriteChannel();
        process.waitForFinished(30000);
    }

    QProcess process;
    bool locked = false;
};

} // namespace

// A batch killed while saving leaves its hidden temporary beside the photo; the next save into that folder
// removes every such leftover of this program and nothing else: no file of another name, kind or owner, no
// link (nor what it points at), and never a temporary that a save in progress holds.
TEST_F(ReplacementFileTest, ASaveRemovesTheTemporariesThatKilledSavesLeftInItsFolderOnly)
{
    if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty())
    {
        GTEST_SKIP() << "flock (util-linux) is not installed";
    }
    const QString photo = Path(QStringLiteral("photo.tif"));
    WriteTiff(photo, {});
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim.tif"));
    WriteAll(victim, "someone's own file");
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("sub")));

    const auto file = [&](const QString& name) { WriteAll(Path(name), QByteArray(5000, 'p')); };
    const QStringList leftovers = {".halvo-Ab12Cd.tif", ".halvo-ZZ99zz.jpg", ".halvo-q0W9e8.JPEG",
                                   ".halvo-Qw3rTy.TIFF", ".halvo-000000.jpg"};
    for (const QString& name : leftovers)
    {
        file(name);
    }
    // Named almost as a leftover is, or not a plain file of this user: kept.
    const QStringList kept = {
        ".halvo-Ab12C.tif",    ".halvo-Ab12Cde.tif", ".halvo-Ab_2Cd.tif",  ".halvo-Ab12Cd.png",
        ".halvo-Ab12Cd.tif~",  ".halvo-Ab12Cd.tif.bak", ".halvo-Ab12Cd",   "halvo-Ab12Cd.tif",
        ".Halvo-Ab12Cd.tif",   ".halvo-Ab12Cd.",     ".halvo-Ab12Cdtif",   ".halvo-Ab 2Cd.tif",
    };
    for (const QString& name : kept)
    {
        file(name);
    }
    ASSERT_TRUE(QFile::link(victim, Path(QStringLiteral(".halvo-L1nk00.tif"))));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral(".halvo-D1r000.tif")));
    ASSERT_EQ(mkfifo(QFile::encodeName(Path(QStringLiteral(".halvo-F1fo00.tif"))).constData(), 0600), 0);
    // A second name of a file elsewhere is not a temporary that a save made.
    file(QStringLiteral("sub/original.tif"));
    ASSERT_EQ(link(QFile::encodeName(Path(QStringLiteral("sub/original.tif"))).constData(),
                   QFile::encodeName(Path(QStringLiteral(".halvo-H4rd00.tif"))).constData()),
              0);
    file(QStringLiteral("sub/.halvo-Ab12Cd.tif"));
    if (geteuid() == 0)
    {
        file(QStringLiteral(".halvo-0ther0.tif"));
        ASSERT_EQ(chown(QFile::encodeName(Path(QStringLiteral(".halvo-0ther0.tif"))).constData(), 65534, 65534), 0);
    }
    // A save in progress in another process.
    file(QStringLiteral(".halvo-L1ve00.tif"));
    const LockingProcess live(Path(QStringLiteral(".halvo-L1ve00.tif")));
    ASSERT_TRUE(live.locked);

    QStringList expected = Entries();
    for (const QString& name : leftovers)
    {
        expected.removeOne(name);
    }
    LoadAndSave(photo);
    EXPECT_EQ(Entries(), expected);
    EXPECT_EQ(ReadAll(victim), "someone's own file");
    EXPECT_EQ(Entries(elsewhere.path()), QStringList{QStringLiteral("victim.tif")});
    EXPECT_EQ(Entries(Path(QStringLiteral("sub"))),
              (QStringList{QStringLiteral(".halvo-Ab12Cd.tif"), QStringLiteral("original.tif")}));
}

// Two saves into one folder at once never take each other's temporary: each holds its own while it writes,
// also while a writer that works by name (the XMP toolkit) rewrites it, whether it puts a new file in its
// place or writes into it.
TEST_F(ReplacementFileTest, SavesRunningAtOnceKeepEachOthersTemporaries)
{
    const QString second = Path(QStringLiteral("second.tif"));
    WriteTiff(second, {});
    for (const bool replacing : {true, false})
    {
        SCOPED_TRACE(replacing ? "the writer replaces the file" : "the writer writes into it");
        const QString first = Path(QStringLiteral("first.jpg"));
        WriteAll(first, "old first");

        halvo::ReplacementFile inProgress(first);
        const QString temporary = inProgress.TemporaryPath();
        ASSERT_TRUE(QFileInfo(temporary).fileName().startsWith(QLatin1String(".halvo-")));
        ASSERT_EQ(write(inProgress.Descriptor(), "pixels", 6), 6);
        LoadAndSave(second);
        EXPECT_TRUE(QFileInfo::exists(temporary)) << "a temporary being written";

        inProgress.RewriteByName(
            [&](const QString& path)
            {
                EXPECT_EQ(ReadAll(path), "pixels");
                if (replacing)
                {
                    // A new file renamed over the one it was given, as the toolkit writes.
                    const QString rewritten = path + QStringLiteral("._tmp_");
                    WriteAll(rewritten, "pixels and packet");
                    ASSERT_EQ(std::rename(QFile::encodeName(rewritten).constData(),
                                          QFile::encodeName(path).constData()),
                              0);
                }
                else
                {
                    QFile file(path);
                    ASSERT_TRUE(file.open(QIODevice::Append));
                    file.write(" and packet");
                }
                LoadAndSave(second);
                EXPECT_TRUE(QFileInfo::exists(path)) << "the rewritten file, before it is held again";
            });
        LoadAndSave(second);
        EXPECT_EQ(ReadAll(temporary), "pixels and packet");

        inProgress.Commit();
        EXPECT_EQ(ReadAll(first), "pixels and packet");
        EXPECT_EQ(Entries(), (QStringList{QStringLiteral("first.jpg"), QStringLiteral("second.tif")}));
    }
}
