#include "blur/BlockTransform.h"
#include "blur/FftwPlanCache.h"
#include "blur/ScratchBuffer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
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

    void WriteWisdomFile(const QByteArray& text)
    {
        const QString path = FftwPlanCache::WisdomFile();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QTemporaryDir folder;
    QByteArray previous;
    bool hadPrevious = false;
    QByteArray previousRoot;
    bool hadRoot = false;
};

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
    EXPECT_FALSE(FftwPlanCache::AcquireBlock(32, 24)->measured);
    FftwPlanCache::MeasureBlock(32, 24);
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
