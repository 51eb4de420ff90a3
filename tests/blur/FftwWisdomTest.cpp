#include "blur/BlockTransform.h"
#include "blur/FftPolicy.h"
#include "blur/FftwPlanCache.h"
#include "blur/FftwWisdomFile.h"
#include "blur/PrivateFftw.h"
#include "blur/ScratchBuffer.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// A cache folder of the test's own, with the plan cache forgetting what it read before and after.
class FftwPlanCacheWisdom : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        previous = qgetenv("XDG_CACHE_HOME");
        hadPrevious = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
        previousRoot = qgetenv("HALVO_ROOT");
        hadRoot = qEnvironmentVariableIsSet("HALVO_ROOT");
        qunsetenv("HALVO_ROOT");
        qputenv("XDG_CACHE_HOME", folder.path().toLocal8Bit());
        FftwPlanCache::Reset();
    }
    void TearDown() override
    {
        FftwPlanCache::Reset();
        if (hadPrevious)
            qputenv("XDG_CACHE_HOME", previous);
        else
            qunsetenv("XDG_CACHE_HOME");
        if (hadRoot)
            qputenv("HALVO_ROOT", previousRoot);
        else
            qunsetenv("HALVO_ROOT");
    }

    void WriteWisdomFile(const QByteArray& text) { WriteFile(FftwPlanCache::WisdomFile(), text); }

    static void WriteFile(const QString& path, const QByteArray& text)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // The wisdom file's folder.
    static QString CacheFolder() { return QFileInfo(FftwPlanCache::WisdomFile()).path(); }

    // Wisdom that holds the measured plans of a size, as the cache writes it; the cache forgets it again.
    static QByteArray MeasuredWisdom(int width, int height)
    {
        const QString path = FftwPlanCache::WisdomFile();
        if (!FftwPlanCache::MeasureBlock(width, height))
            return QByteArray();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QByteArray();
        const QByteArray text = file.readAll();
        file.remove();
        FftwPlanCache::Reset();
        return text;
    }

    QTemporaryDir folder;
    QByteArray previous;
    bool hadPrevious = false;
    QByteArray previousRoot;
    bool hadRoot = false;
};

// Long enough to end only a broken run: each wait it bounds takes milliseconds.
constexpr std::chrono::seconds kBound(60);

// Whether a read of what lies at path ended within the bound. When it did not, the read is let go: a reader
// held in the open of a FIFO there goes on once a writer has opened it, so that the failing run ends.
template <typename T>
bool EndedAtOnce(std::future<T>& read, const QByteArray& path)
{
    const bool atOnce = read.wait_for(kBound) == std::future_status::ready;
    if (!atOnce)
    {
        const int writer = open(path.constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            close(writer);
    }
    return atOnce;
}

bool CanMeasure()
{
    return PrivateFftw::Instance() != nullptr;
}

// Holds the measuring thread once it has measured the given size, before the size's wisdom reaches the
// process, until released.
class HeldMeasurement
{
public:
    HeldMeasurement(int width, int height)
    {
        FftwPlanCache::SetMeasuredHook(
            [this, width, height](int w, int h)
            {
                if (w != width || h != height || heldOnce.exchange(true))
                    return;
                held.set_value();
                released.wait();
            });
    }
    ~HeldMeasurement()
    {
        Release();
        FftwPlanCache::WaitForMeasurements();
        FftwPlanCache::SetMeasuredHook(nullptr);
    }
    HeldMeasurement(const HeldMeasurement&) = delete;
    HeldMeasurement& operator=(const HeldMeasurement&) = delete;

    bool WaitUntilHeld() { return held.get_future().wait_for(kBound) == std::future_status::ready; }
    void Release()
    {
        std::call_once(releasedOnce, [this] { release.set_value(); });
    }

private:
    std::atomic<bool> heldOnce{false};
    std::promise<void> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::once_flag releasedOnce;
};

// The estimated plans of a size, made to look as if they had done enough work to be measured when the
// layered blurs end.
void EarnMeasuring(int width, int height)
{
    const auto plans = FftwPlanCache::AcquireBlock(width, height);
    ASSERT_FALSE(plans->measured);
    plans->work.fetch_add(halvo::fft::kMeasureAfterSamples);
}

// A block's forward transform, then back over every row, gives the samples times w·h.
void ExpectRoundTrip(int width, int height)
{
    const BlockTransform transform(width, height);
    ScratchBuffer samplesMemory;
    ScratchBuffer spectrumMemory;
    auto* samples =
        static_cast<float*>(samplesMemory.Reserve(size_t(width) * size_t(height) * sizeof(float)));
    auto* spectrum = static_cast<fftwf_complex*>(
        spectrumMemory.Reserve(transform.SpectrumCount() * sizeof(fftwf_complex)));
    std::vector<float> input(size_t(width) * size_t(height));
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin(float(i) * 0.37f);
    std::copy(input.begin(), input.end(), samples);
    transform.Forward(samples, spectrum);
    transform.BackwardRows(spectrum, 0, height, samples);
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR(samples[i] * transform.BackwardScale(), input[i], 1e-4) << i;
}

TEST_F(FftwPlanCacheWisdom, TheFileLivesInTheUsersCacheFolder)
{
    qputenv("XDG_CACHE_HOME", "/somewhere/cache");
    EXPECT_EQ(FftwPlanCache::WisdomFile(), QStringLiteral("/somewhere/cache/Vorlund/Halvo 2/fftw3f-wisdom"));
    // Unset, or not absolute as the XDG rules require: the home folder's .cache.
    for (const char* value : {"", "relative/cache"})
    {
        qputenv("XDG_CACHE_HOME", value);
        EXPECT_EQ(FftwPlanCache::WisdomFile(),
                  QDir::cleanPath(qEnvironmentVariable("HOME") +
                                  QStringLiteral("/.cache/Vorlund/Halvo 2/fftw3f-wisdom")));
    }
    // A run given one root for all its folders keeps its cache there too.
    qputenv("XDG_CACHE_HOME", "/somewhere/cache");
    qputenv("HALVO_ROOT", "/portable/root");
    EXPECT_EQ(FftwPlanCache::WisdomFile(),
              QStringLiteral("/portable/root/Cache/Vorlund/Halvo 2/fftw3f-wisdom"));
}

TEST_F(FftwPlanCacheWisdom, AMissingOrDamagedFileOnlyMeansEstimatedPlans)
{
    struct Case
    {
        const char* name;
        QByteArray text;
        bool write;
    };
    const Case cases[] = {
        {"missing", QByteArray(), false},
        {"garbage", QByteArray("not wisdom at all \x01\x02"), true},
        {"cut short",
         QByteArray("(fftw-3.3.10 fftwf_wisdom #x4be12fff #x7b2df9b2 #xa5975329 #x385b0041\n  (fftwf_"),
         true},
        {"empty", QByteArray(), true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FftwPlanCache::Reset();
        if (c.write)
            WriteWisdomFile(c.text);
        EXPECT_FALSE(FftwPlanCache::AcquireBlock(48, 20)->measured);
        ExpectRoundTrip(48, 20);
    }
}

TEST_F(FftwPlanCacheWisdom, MeasuredPlansAreKeptForTheNextProcessAndTakeOverWhenABlurStarts)
{
    if (!CanMeasure())
        GTEST_SKIP() << "no private copy of FFTW to measure in";
    EXPECT_FALSE(FftwPlanCache::AcquireBlock(32, 24)->measured);
    ASSERT_TRUE(FftwPlanCache::MeasureBlock(32, 24));
    EXPECT_TRUE(QFileInfo::exists(FftwPlanCache::WisdomFile()));
    // Blurs under way keep the plans they began with.
    EXPECT_FALSE(FftwPlanCache::AcquireBlock(32, 24)->measured);
    FftwPlanCache::BlursStarting();
    EXPECT_TRUE(FftwPlanCache::AcquireBlock(32, 24)->measured);
    ExpectRoundTrip(32, 24);

    // A later process reads the wisdom and plans the size measured at once.
    FftwPlanCache::Reset();
    EXPECT_TRUE(FftwPlanCache::AcquireBlock(32, 24)->measured);
    ExpectRoundTrip(32, 24);
    EXPECT_FALSE(FftwPlanCache::AcquireBlock(32, 40)->measured);
}

TEST_F(FftwPlanCacheWisdom, AMeasurementUnderWayHoldsUpNeitherALookupNorABlursStart)
{
    if (!CanMeasure())
        GTEST_SKIP() << "no private copy of FFTW to measure in";
    EarnMeasuring(32, 24);
    HeldMeasurement held(32, 24);
    FftwPlanCache::BlursEnded();
    ASSERT_TRUE(held.WaitUntilHeld());

    // While the size is being measured: a lookup of the cached size, and a blur's start that needs a size
    // not yet cached.
    auto blurStart = std::async(std::launch::async,
                                []
                                {
                                    FftwPlanCache::AcquireBlock(32, 24);
                                    FftwPlanCache::BlursStarting();
                                    ExpectRoundTrip(48, 40);
                                    return FftwPlanCache::AcquireBlock(48, 40)->measured;
                                });
    const bool atOnce = blurStart.wait_for(kBound) == std::future_status::ready;
    held.Release();
    EXPECT_TRUE(atOnce) << "the lookups waited for the measurement";
    EXPECT_FALSE(blurStart.get());
}

TEST_F(FftwPlanCacheWisdom, ResetAbandonsAMeasurementUnderWay)
{
    if (!CanMeasure())
        GTEST_SKIP() << "no private copy of FFTW to measure in";
    EarnMeasuring(32, 24);
    HeldMeasurement held(32, 24);
    FftwPlanCache::BlursEnded();
    ASSERT_TRUE(held.WaitUntilHeld());

    auto reset = std::async(std::launch::async, [] { FftwPlanCache::Reset(); });
    const bool atOnce = reset.wait_for(kBound) == std::future_status::ready;
    held.Release();
    EXPECT_TRUE(atOnce) << "Reset waited for the measurement";
    reset.get();

    // The abandoned results are dropped: nothing takes over, nothing is written.
    FftwPlanCache::WaitForMeasurements();
    FftwPlanCache::BlursStarting();
    EXPECT_FALSE(FftwPlanCache::AcquireBlock(32, 24)->measured);
    EXPECT_FALSE(QFileInfo::exists(FftwPlanCache::WisdomFile()));
}

TEST_F(FftwPlanCacheWisdom, ExitDoesNotWaitForAMeasurementUnderWay)
{
    if (!CanMeasure())
        GTEST_SKIP() << "no private copy of FFTW to measure in";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // An exit that waited for the measurement would wait for ever: the alarm ends it.
            alarm(120);
            EarnMeasuring(32, 24);
            std::promise<void> held;
            std::promise<void> never;
            FftwPlanCache::SetMeasuredHook(
                [&](int, int)
                {
                    held.set_value();
                    never.get_future().wait();
                });
            FftwPlanCache::BlursEnded();
            held.get_future().wait();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(FftwPlanCacheWisdom, OnlyARegularFileOfTheUsersOwnIsRead)
{
    if (!CanMeasure())
        GTEST_SKIP() << "no private copy of FFTW to measure in";
    const QByteArray wisdom = MeasuredWisdom(32, 24);
    ASSERT_FALSE(wisdom.isEmpty());
    const QString path = FftwPlanCache::WisdomFile();
    const QString elsewhere = folder.filePath(QStringLiteral("elsewhere"));
    const QByteArray nativePath = QFile::encodeName(path);
    struct Case
    {
        const char* name;
        std::function<void()> plant;
        bool read;
    };
    const Case cases[] = {
        {"the file itself", [&] { WriteWisdomFile(wisdom); }, true},
        {"a link to a file of wisdom",
         [&]
         {
             WriteFile(elsewhere, wisdom);
             ASSERT_EQ(symlink(QFile::encodeName(elsewhere).constData(), nativePath.constData()), 0);
         },
         false},
        // Opened as before, it would wait for a writer for ever.
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(nativePath.constData(), 0600), 0); }, false},
        // Read as before, it would be read until memory runs out.
        {"a link to a device", [&] { ASSERT_EQ(symlink("/dev/zero", nativePath.constData()), 0); }, false},
        {"longer than the limit",
         [&]
         { WriteWisdomFile(wisdom + QByteArray(int(FftwWisdomFile::kLimit) - int(wisdom.size()) + 1, ' ')); },
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FftwPlanCache::Reset();
        QFile::remove(elsewhere);
        ASSERT_TRUE(QDir().mkpath(CacheFolder()));
        unlink(nativePath.constData());
        c.plant();
        auto acquired =
            std::async(std::launch::async, [] { return FftwPlanCache::AcquireBlock(32, 24)->measured; });
        EXPECT_TRUE(EndedAtOnce(acquired, nativePath)) << "the plan waited for what lies at the file's name";
        EXPECT_EQ(acquired.get(), c.read);
        ExpectRoundTrip(32, 24);
    }
}

TEST_F(FftwPlanCacheWisdom, NeitherTheFileNorItsFolderIsUsedThroughALinkOrOpenToOthers)
{
    if (!CanMeasure())
        GTEST_SKIP() << "no private copy of FFTW to measure in";
    const QByteArray wisdom = MeasuredWisdom(32, 24);
    ASSERT_FALSE(wisdom.isEmpty());
    const QString path = FftwPlanCache::WisdomFile();
    const QString cacheFolder = CacheFolder();
    // Another user's folder, as far as the cache could tell: a file of theirs, and wisdom of theirs.
    const QString elsewhere = folder.filePath(QStringLiteral("elsewhere"));
    const QString victim = elsewhere + QStringLiteral("/victim");
    const QString theirWisdom = elsewhere + QStringLiteral("/") + QFileInfo(path).fileName();
    const QByteArray victimText("the victim's own file");
    struct Case
    {
        const char* name;
        std::function<void()> plant;
        bool linkReplaced; // the link at the file's name gives way to the cache's own file
    };
    const Case cases[] = {
        {"a link at the file's name", [&] { ASSERT_TRUE(QFile::link(victim, path)); }, true},
        {"a link as the folder",
         [&]
         {
             ASSERT_TRUE(QDir(cacheFolder).removeRecursively());
             ASSERT_TRUE(QFile::link(elsewhere, cacheFolder));
         },
         false},
        {"a folder others may write to",
         [&]
         {
             ASSERT_TRUE(QFile::copy(theirWisdom, path));
             ASSERT_EQ(chmod(QFile::encodeName(cacheFolder).constData(), 0777), 0);
         },
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FftwPlanCache::Reset();
        QFile::remove(cacheFolder); // a link left by the case before
        ASSERT_TRUE(QDir(cacheFolder).removeRecursively());
        ASSERT_TRUE(QDir(elsewhere).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(cacheFolder));
        ASSERT_EQ(chmod(QFile::encodeName(cacheFolder).constData(), 0700), 0);
        WriteFile(victim, victimText);
        WriteFile(theirWisdom, wisdom);
        c.plant();
        const QDateTime theirWisdomTime = QFileInfo(theirWisdom).fileTime(QFileDevice::FileModificationTime);
        const QDateTime plantedTime = QFileInfo(path).fileTime(QFileDevice::FileModificationTime);

        // Nothing is read: the size their wisdom holds is estimated.
        EXPECT_FALSE(FftwPlanCache::AcquireBlock(32, 24)->measured);
        // Nothing of theirs is written over, and nothing is added to their folder.
        ASSERT_TRUE(FftwPlanCache::MeasureBlock(48, 40));
        QFile victimFile(victim);
        ASSERT_TRUE(victimFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(victimFile.readAll(), victimText);
        EXPECT_EQ(QFileInfo(theirWisdom).fileTime(QFileDevice::FileModificationTime), theirWisdomTime);
        EXPECT_EQ(
            QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
            QStringList({QFileInfo(theirWisdom).fileName(), QStringLiteral("victim")}));
        if (c.linkReplaced)
        {
            EXPECT_FALSE(QFileInfo(path).isSymLink());
            EXPECT_TRUE(QFileInfo(path).isFile());
        }
        else
        {
            EXPECT_EQ(QFileInfo(path).fileTime(QFileDevice::FileModificationTime), plantedTime);
        }
        QFile::remove(cacheFolder);
    }
}

TEST_F(FftwPlanCacheWisdom, TheCacheMakesItsFoldersOpenToTheUserAlone)
{
    if (!CanMeasure())
        GTEST_SKIP() << "no private copy of FFTW to measure in";
    ASSERT_TRUE(FftwPlanCache::MeasureBlock(32, 24));
    ASSERT_TRUE(QFileInfo::exists(FftwPlanCache::WisdomFile()));
    for (const QString& made : {CacheFolder(), QFileInfo(CacheFolder()).path()})
    {
        SCOPED_TRACE(made.toStdString());
        struct stat info;
        ASSERT_EQ(lstat(QFile::encodeName(made).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    // The file is the user's alone too.
    struct stat info;
    ASSERT_EQ(lstat(QFile::encodeName(FftwPlanCache::WisdomFile()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);
}

// The file itself, below a cache root of the test's own: no plan cache and no FFTW take part, so these run on
// every machine.
class FftwWisdomFileTest : public testing::Test
{
protected:
    std::string Root() const { return QFile::encodeName(root.path()).toStdString(); }
    QString Below(const QString& name) const { return root.filePath(name); }
    QString Folder() const { return Below(QLatin1String(FftwWisdomFile::kFolder)); }
    QString File() const { return Folder() + QLatin1Char('/') + QLatin1String(FftwWisdomFile::kName); }

    // The file's folders, made as a write makes them, then emptied.
    void MakeFolders()
    {
        ASSERT_TRUE(FftwWisdomFile::Write(Root(), "made"));
        ASSERT_EQ(unlink(QFile::encodeName(File()).constData()), 0);
    }

    // Another user's folder, as far as the file can tell, holding a file of theirs and wisdom of theirs.
    void MakeTheirFolder()
    {
        ASSERT_TRUE(QDir().mkpath(elsewhere.filePath(QStringLiteral("Halvo 2"))));
        WriteText(elsewhere.filePath(QStringLiteral("victim")), "the victim's own file");
        WriteText(elsewhere.filePath(QStringLiteral("Halvo 2/fftw3f-wisdom")), "their wisdom");
        WriteText(elsewhere.filePath(QLatin1String(FftwWisdomFile::kName)), "their wisdom");
    }

    QStringList TheirEntries() const
    {
        QStringList entries;
        QDirIterator it(elsewhere.path(),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << it.next().mid(elsewhere.path().size() + 1);
        entries.sort();
        return entries;
    }

    static void WriteText(const QString& path, const QByteArray& text)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir root;
    QTemporaryDir elsewhere;
};

TEST_F(FftwWisdomFileTest, OnlyARegularFileOfTheUsersOwnIsReadAndNeverWaitedFor)
{
    const QByteArray nativePath = QFile::encodeName(File());
    const QByteArray theirs = QFile::encodeName(elsewhere.filePath(QStringLiteral("wisdom")));
    WriteText(QFile::decodeName(theirs), "(fftw wisdom)");
    struct Case
    {
        const char* name;
        std::function<void()> plant;
        std::string read;
    };
    const std::string atTheLimit(FftwWisdomFile::kLimit, ' ');
    const Case cases[] = {
        {"the file itself", [&] { WriteText(File(), "(fftw wisdom)"); }, "(fftw wisdom)"},
        {"a link to a file of wisdom",
         [&] { ASSERT_EQ(symlink(theirs.constData(), nativePath.constData()), 0); }, ""},
        // Opened as a file is, it would wait for a writer for ever.
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(nativePath.constData(), 0600), 0); }, ""},
        // Read as a file is, it would be read until memory runs out.
        {"a link to a device", [&] { ASSERT_EQ(symlink("/dev/zero", nativePath.constData()), 0); }, ""},
        {"as long as the limit", [&] { WriteText(File(), QByteArray::fromStdString(atTheLimit)); },
         atTheLimit},
        {"longer than the limit", [&] { WriteText(File(), QByteArray::fromStdString(atTheLimit + " ")); },
         ""},
    };
    MakeFolders();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        unlink(nativePath.constData());
        c.plant();
        auto read = std::async(std::launch::async, [this] { return FftwWisdomFile::Read(Root()); });
        EXPECT_TRUE(EndedAtOnce(read, nativePath)) << "the read waited for what lies at the file's name";
        EXPECT_TRUE(read.get() == c.read);
    }
}

// Nothing is read or written through a link below the cache root, nor in a folder that others may write to or
// that is not the user's: another user who can write to the root (a cache root in a shared folder) may plant
// either folder as a link to a folder of theirs.
TEST_F(FftwWisdomFileTest, NoFolderBelowTheRootIsUsedThroughALinkOrWhenOthersMayWriteToIt)
{
    struct Case
    {
        const char* name;
        std::function<void()> plant;
        bool asRootOnly = false;
    };
    const QString vorlund = Below(QStringLiteral("Vorlund"));
    const Case cases[] = {
        {"the first folder a link", [&] { ASSERT_TRUE(QFile::link(elsewhere.path(), vorlund)); }},
        {"the last folder a link",
         [&]
         {
             ASSERT_TRUE(QDir().mkpath(vorlund));
             ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("Halvo 2")), Folder()));
         }},
        {"the first folder open to others",
         [&]
         {
             MakeFolders();
             WriteText(File(), "their wisdom");
             ASSERT_EQ(chmod(QFile::encodeName(vorlund).constData(), 0777), 0);
         }},
        {"the last folder open to others",
         [&]
         {
             MakeFolders();
             WriteText(File(), "their wisdom");
             ASSERT_EQ(chmod(QFile::encodeName(Folder()).constData(), 0770), 0);
         }},
        // Only root can give a folder to another user.
        {"the first folder another user's",
         [&]
         {
             MakeFolders();
             WriteText(File(), "their wisdom");
             ASSERT_EQ(chown(QFile::encodeName(vorlund).constData(), 65534, 65534), 0);
         },
         true},
    };
    // The root itself lies open to everybody, as a shared temporary folder does.
    ASSERT_EQ(chmod(QFile::encodeName(root.path()).constData(), 01777), 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.asRootOnly && geteuid() != 0)
            continue;
        QFile::remove(vorlund);
        ASSERT_TRUE(QDir(vorlund).removeRecursively());
        ASSERT_TRUE(QDir(elsewhere.path()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(elsewhere.path()));
        MakeTheirFolder();
        const QStringList theirs = TheirEntries();
        c.plant();

        EXPECT_TRUE(FftwWisdomFile::Read(Root()).empty());
        EXPECT_FALSE(FftwWisdomFile::Write(Root(), "ours"));
        EXPECT_EQ(TheirEntries(), theirs);
        QFile victim(elsewhere.filePath(QStringLiteral("victim")));
        ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
        EXPECT_EQ(victim.readAll(), "the victim's own file");
        QFile wisdom(elsewhere.filePath(QStringLiteral("Halvo 2/fftw3f-wisdom")));
        ASSERT_TRUE(wisdom.open(QIODevice::ReadOnly));
        EXPECT_EQ(wisdom.readAll(), "their wisdom");
    }
}

// A write makes the folders it needs open to the user alone, and a link at the file's name gives way to the
// new file rather than being followed.
TEST_F(FftwWisdomFileTest, AWriteMakesPrivateFoldersAndReplacesALinkAtTheName)
{
    ASSERT_TRUE(QDir(root.path()).removeRecursively());
    const std::string cacheRoot = Root() + "/cache";
    ASSERT_TRUE(FftwWisdomFile::Write(cacheRoot, "ours"));
    EXPECT_EQ(FftwWisdomFile::Read(cacheRoot), "ours");
    const QString rootPath = QFile::decodeName(QByteArray::fromStdString(cacheRoot));
    for (const QString& made : {rootPath, rootPath + QStringLiteral("/Vorlund"),
                                rootPath + QLatin1Char('/') + QLatin1String(FftwWisdomFile::kFolder)})
    {
        SCOPED_TRACE(made.toStdString());
        struct stat info;
        ASSERT_EQ(lstat(QFile::encodeName(made).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    const QString file = rootPath + QLatin1Char('/') + QLatin1String(FftwWisdomFile::kFolder) +
                         QLatin1Char('/') + QLatin1String(FftwWisdomFile::kName);
    struct stat info;
    ASSERT_EQ(lstat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0077, 0u);

    MakeTheirFolder();
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QFile::link(elsewhere.filePath(QStringLiteral("victim")), file));
    ASSERT_TRUE(FftwWisdomFile::Write(cacheRoot, "ours again"));
    EXPECT_FALSE(QFileInfo(file).isSymLink());
    EXPECT_EQ(FftwWisdomFile::Read(cacheRoot), "ours again");
    QFile victim(elsewhere.filePath(QStringLiteral("victim")));
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), "the victim's own file");
}
} // namespace

// ctest gives every test program a cache folder in the build tree (cmake/Halvo.cmake), so that no test
// reads or writes the wisdom of the user running the suite.
TEST(TestSuiteCacheFolder, IsTheSuitesOwnNotTheUsers)
{
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    ASSERT_FALSE(cache.isEmpty()) << "run through ctest, or set XDG_CACHE_HOME to a folder of the run's own";
    ASSERT_TRUE(QDir::isAbsolutePath(cache));
    const QString userCache = QDir::cleanPath(qEnvironmentVariable("HOME") + QStringLiteral("/.cache"));
    EXPECT_NE(QDir::cleanPath(cache), userCache);
    EXPECT_FALSE(QDir::cleanPath(cache).startsWith(userCache + QLatin1Char('/')));
    EXPECT_FALSE(qEnvironmentVariableIsSet("HALVO_ROOT"));
    EXPECT_TRUE(FftwPlanCache::WisdomFile().startsWith(QDir::cleanPath(cache) + QLatin1Char('/')));
}
