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

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// Whether another user (the group counted as others) can read the file at path: its folders from top down
// all let others through, and it lets them read.
bool OpenToOthers(const QString& path, const QString& top)
{
    struct stat status;
    if (lstat(QFile::encodeName(path).constData(), &status) != 0 || (status.st_mode & (S_IRGRP | S_IROTH)) == 0)
    {
        return false;
    }
    for (QString folder = QFileInfo(path).absolutePath();; folder = QFileInfo(folder).absolutePath())
    {
        if (stat(QFile::encodeName(folder).constData(), &status) != 0 ||
            (status.st_mode & (S_IXGRP | S_IXOTH)) == 0)
        {
            return false;
        }
        if (folder == top || folder == QLatin1String("/"))
        {
            return true;
        }
    }
}

// Saves of every target at once in a child process that is killed in the middle of them: what killed saves
// leave behind, made as a save makes it.
void KillSavesOf(const QStringList& targets)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        std::vector<std::unique_ptr<halvo::ReplacementFile>> saves;
        for (const QString& target : targets)
        {
            saves.push_back(std::make_unique<halvo::ReplacementFile>(target));
            (void)!write(saves.back()->Descriptor(), "half an image", 13);
        }
        kill(getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the saves failed before the kill";
}

} // namespace

// A batch killed while saving leaves its hidden temporary beside the photo, and one of an earlier build
// killed while the XMP toolkit rewrote a copy of it the rewrite folder as well, with the toolkit's files in
// it; the next save into that folder removes every such leftover of this program and nothing else: no file of
// another name, kind or owner, however close its name, no link (nor what it points at), never a temporary
// that a save in progress holds nor its rewrite folder, no rewrite folder that holds anything but this user's
// plain files, and never the file being saved or another file of the run, whatever their names.
TEST_F(ReplacementFileTest, ASaveRemovesTheTemporariesThatKilledSavesLeftInItsFolderOnly)
{
    if (QStandardPaths::findExecutable(QStringLiteral("flock")).isEmpty())
    {
        GTEST_SKIP() << "flock (util-linux) is not installed";
    }
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim.tif"));
    WriteAll(victim, "someone's own file");
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("sub")));

    const auto file = [&](const QString& name) { WriteAll(Path(name), QByteArray(5000, 'p')); };
    // A killed batch of this program: four saves.
    const QStringList photos = {Path(QStringLiteral("a.jpg")), Path(QStringLiteral("b.JPEG")),
                                Path(QStringLiteral("c.tif")), Path(QStringLiteral("d.jpg"))};
    for (const QString& path : photos)
    {
        WriteAll(path, "a photo");
    }
    const QStringList beforeKill = Entries();
    KillSavesOf(photos);
    QStringList leftByTheKill = Entries();
    for (const QString& name : beforeKill)
    {
        leftByTheKill.removeOne(name);
    }
    ASSERT_EQ(leftByTheKill.size(), 4) << "a temporary each";
    // The photo saved next, named as a leftover, as a user who keeps a leftover's picture may have left it.
    const QString photo = Path(QStringLiteral(".~halvo-save-Keep00.tif"));
    WriteTiff(photo, {});
    // As a save of this program names them, and an earlier build's copies alone as well.
    const QStringList leftovers = {".~halvo-save-ZZ99zz.jpg",         ".~halvo-save-q0W9e8.JPEG",
                                   ".~halvo-save-Qw3rTy.TIFF",        ".~halvo-save-000000-rewrite.jpg",
                                   ".~halvo-save-Ab12Cd-rewrite.tif", ".~halvo-save-Ab12Ce-rewrite.Tiff"};
    for (const QString& name : leftovers)
    {
        file(name);
    }
    file(QStringLiteral(".~halvo-save-Ab12Ce.Tiff"));
    // The user's own files, whose names merely look like a save's temporaries, or not a plain file of this
    // user: kept.
    const QStringList kept = {
        ".halvo-Summer.jpg",
        ".halvo-Winter.JPG",
        ".halvo-backup.TIF",
        ".halvo-family.tiff",
        ".halvo-iphone.jpeg",
        ".halvo-Ab12Cd-rewrite.jpg",
        ".~halvo-save-Ab12C.tif",
        ".~halvo-save-Ab12Cde.tif",
        ".~halvo-save-Ab_2Cd.tif",
        ".~halvo-save-Ab12Cd.png",
        ".~halvo-save-Ab12Cd.tif~",
        ".~halvo-save-Ab12Cd.tif.bak",
        ".~halvo-save-Ab12Cd",
        "~halvo-save-Ab12Cd.tif",
        ".~Halvo-save-Ab12Cd.tif",
        ".~halvo-save-Ab12Cd.",
        ".~halvo-save-Ab12Cdtif",
        ".~halvo-save-Ab 2Cd.tif",
        ".~halvo-save-Ab12Cd-rewrit.tif",
        ".~halvo-save-Ab12Cd-rewrite.png",
    };
    for (const QString& name : kept)
    {
        file(name);
    }
    ASSERT_TRUE(QFile::link(victim, Path(QStringLiteral(".~halvo-save-L1nk00.tif"))));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral(".~halvo-save-D1r000.tif")));
    ASSERT_EQ(mkfifo(QFile::encodeName(Path(QStringLiteral(".~halvo-save-F1fo00.tif"))).constData(), 0600),
              0);
    // A second name of a file elsewhere is not a temporary that a save made.
    file(QStringLiteral("sub/original.tif"));
    ASSERT_EQ(link(QFile::encodeName(Path(QStringLiteral("sub/original.tif"))).constData(),
                   QFile::encodeName(Path(QStringLiteral(".~halvo-save-H4rd00.tif"))).constData()),
              0);
    file(QStringLiteral("sub/.~halvo-save-Ab12Cd.tif"));
    if (geteuid() == 0)
    {
        file(QStringLiteral(".~halvo-save-0ther0.tif"));
        ASSERT_EQ(chown(QFile::encodeName(Path(QStringLiteral(".~halvo-save-0ther0.tif"))).constData(), 65534,
                        65534),
                  0);
    }
    // Another file of the run, named as a leftover.
    file(QStringLiteral(".~halvo-save-L1sted.jpg"));
    halvo::ReplacementFile::KeepFile(Path(QStringLiteral(".~halvo-save-L1sted.jpg")));
    // A save in progress in another process.
    file(QStringLiteral(".~halvo-save-L1ve00.tif"));
    const LockingProcess live(Path(QStringLiteral(".~halvo-save-L1ve00.tif")));
    ASSERT_TRUE(live.locked);

    // An earlier build's rewrite folders: removed with all they hold once their save is over, as a killed
    // save left them, with the toolkit's new file and the copy it moved aside; kept whole while their save
    // holds its temporary, and whenever they hold anything but this user's plain files, or are not a private
    // folder of this user.
    const auto privateFolder = [](const QString& path)
    { ASSERT_EQ(mkdir(QFile::encodeName(path).constData(), 0700), 0); };
    const auto giveAway = [](const QString& path)
    { ASSERT_EQ(lchown(QFile::encodeName(path).constData(), 65534, 65534), 0); };
    // A private folder holding these plain files of the user's, then whatever more adds to it.
    const auto holding = [&](const QStringList& files, const std::function<void(const QString& path)>& more = {})
    {
        return [=](const QString& path)
        {
            privateFolder(path);
            for (const QString& name : files)
            {
                WriteAll(path + QLatin1Char('/') + name, "pixels");
            }
            if (more)
            {
                more(path);
            }
        };
    };
    struct RewriteCase
    {
        const char* name;
        std::function<void(const QString& path)> make;
        bool removed;
        bool asRootOnly = false;
    };
    const RewriteCase rewrites[] = {
        {".~halvo-save-Ki11ed-rewrite.jpg", holding({"copy.jpg._00_", "copy.jpg._01_"}), true},
        {".~halvo-save-Empty0-rewrite.TIF", holding({}), true},
        {".~halvo-save-L1ve00-rewrite.tif", holding({"copy.tif"}), false},
        {".~halvo-save-L1nkIn-rewrite.jpg",
         holding({"copy.jpg"},
                 [&](const QString& path)
                 { ASSERT_TRUE(QFile::link(victim, path + QStringLiteral("/copy.jpg._00_"))); }),
         false},
        {".~halvo-save-H4rdIn-rewrite.jpg",
         holding({},
                 [&](const QString& path)
                 {
                     ASSERT_EQ(link(QFile::encodeName(Path(QStringLiteral("sub/original.tif"))).constData(),
                                    QFile::encodeName(path + QStringLiteral("/copy.jpg")).constData()),
                               0);
                 }),
         false},
        {".~halvo-save-Sub000-rewrite.jpg",
         holding({}, [&](const QString& path) { privateFolder(path + QStringLiteral("/inner")); }), false},
        {".~halvo-save-0pen00-rewrite.jpg",
         holding({"copy.jpg"},
                 [](const QString& path) { ASSERT_EQ(chmod(QFile::encodeName(path).constData(), 0755), 0); }),
         false},
        {".~halvo-save-Run000-rewrite.jpg",
         holding({"listed.jpg"},
                 [](const QString& path)
                 { halvo::ReplacementFile::KeepFile(path + QStringLiteral("/listed.jpg")); }),
         false},
        {".~halvo-save-L1nkD1-rewrite.tif",
         [&](const QString& path) { ASSERT_TRUE(QFile::link(elsewhere.path(), path)); }, false},
        {".~halvo-save-0therF-rewrite.jpg", holding({}, giveAway), false, true},
        {".~halvo-save-0therU-rewrite.jpg",
         holding({"copy.jpg"}, [&](const QString& path) { giveAway(path + QStringLiteral("/copy.jpg")); }), false,
         true},
    };
    std::vector<QStringList> heldBefore;
    for (const RewriteCase& c : rewrites)
    {
        if (!c.asRootOnly || geteuid() == 0)
        {
            c.make(Path(QLatin1String(c.name)));
        }
        heldBefore.push_back(Entries(Path(QLatin1String(c.name))));
    }

    QStringList expected = Entries();
    for (const QString& name :
         leftovers + leftByTheKill + QStringList{QStringLiteral(".~halvo-save-Ab12Ce.Tiff")})
    {
        expected.removeOne(name);
    }
    for (const RewriteCase& c : rewrites)
    {
        if (c.removed)
        {
            expected.removeOne(QLatin1String(c.name));
        }
    }
    LoadAndSave(photo);
    EXPECT_EQ(Entries(), expected);
    for (std::size_t i = 0; i < std::size(rewrites); ++i)
    {
        if (!rewrites[i].removed)
        {
            EXPECT_EQ(Entries(Path(QLatin1String(rewrites[i].name))), heldBefore[i]) << rewrites[i].name;
        }
    }
    EXPECT_EQ(ReadAll(victim), "someone's own file");
    EXPECT_EQ(Entries(elsewhere.path()), QStringList{QStringLiteral("victim.tif")});
    EXPECT_EQ(Entries(Path(QStringLiteral("sub"))),
              (QStringList{QStringLiteral(".~halvo-save-Ab12Cd.tif"), QStringLiteral("original.tif")}));
    for (const QString& path : photos)
    {
        EXPECT_EQ(ReadAll(path), "a photo") << path.toStdString();
    }
}

// Two saves into one folder at once never take each other's temporary: each holds its own while it writes.
TEST_F(ReplacementFileTest, SavesRunningAtOnceKeepEachOthersTemporaries)
{
    const QString second = Path(QStringLiteral("second.tif"));
    WriteTiff(second, {});
    const QString first = Path(QStringLiteral("first.jpg"));
    WriteAll(first, "old first");

    halvo::ReplacementFile inProgress(first);
    const QString temporary = inProgress.TemporaryPath();
    ASSERT_TRUE(QFileInfo(temporary).fileName().startsWith(QLatin1String(".~halvo-save-")));
    ASSERT_EQ(write(inProgress.Descriptor(), "pixels", 6), 6);
    LoadAndSave(second);
    EXPECT_TRUE(QFileInfo::exists(temporary)) << "a temporary being written";
    ASSERT_EQ(write(inProgress.Descriptor(), " and packet", 11), 11);
    LoadAndSave(second);
    EXPECT_EQ(ReadAll(temporary), "pixels and packet");

    inProgress.Commit();
    EXPECT_EQ(ReadAll(first), "pixels and packet");
    EXPECT_EQ(Entries(), (QStringList{QStringLiteral("first.jpg"), QStringLiteral("second.tif")}));
}

// The temporary is open to this user alone from its creation, whatever the umask, while the photo and its
// folder are open to all; the photo keeps its mode.
TEST_F(ReplacementFileTest, NothingASaveMakesIsOpenToOthers)
{
    ASSERT_EQ(chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    const QString photo = Path(QStringLiteral("photo.jpg"));
    WriteAll(photo, "the photo");
    ASSERT_EQ(chmod(QFile::encodeName(photo).constData(), 0644), 0);
    const mode_t umaskBefore = umask(022);
    {
        halvo::ReplacementFile save(photo);
        EXPECT_FALSE(OpenToOthers(save.TemporaryPath(), folder.path()));
        ASSERT_EQ(write(save.Descriptor(), "pixels", 6), 6);
        EXPECT_FALSE(OpenToOthers(save.TemporaryPath(), folder.path()));
        save.Commit();
    }
    umask(umaskBefore);
    EXPECT_EQ(ReadAll(photo), "pixels");
    EXPECT_TRUE(OpenToOthers(photo, folder.path())) << "the photo keeps its mode";
    EXPECT_EQ(Entries(), QStringList{QStringLiteral("photo.jpg")});
}
