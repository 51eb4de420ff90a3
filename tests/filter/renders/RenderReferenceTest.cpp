#include "blur/FftwPlanCache.h"
#include "blur/HighlightBoost.h"
#include "blur/PrivateFftw.h"
#include "filter/HalvoParameterTable.h"
#include "filter/RenderFinalImage.h"
#include "render/RenderStage.h"
#include "support/filter/TestFilter.h"
#include "support/image/FakeHostAdapter.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Small final renders compared with their stored results (tests/blur/data), so that work on the render's
// speed cannot change its picture unnoticed. Floats summed in another order, transformed in blocks of another
// size or by another plan may move a sample across a rounding step, nothing more: 8-bit results stay within
// one step everywhere and equal in at least 97 % of the samples; 16-bit results (full scale 32768) within two
// steps of a 65535 scale everywhere and within one such step in at least 97 % of the samples.
//
// Near black, 16-bit results of another transform plan (or block size) may lie further apart than two steps:
// the blur works in single-precision linear light, which a block's transforms keep to about 2^-21 of full
// intensity (times the highlight gain, since the block holds the boosted lights too), and the 2.2 gamma that
// brings the result back stretches a difference of linear light near 0 into many steps: (2^-21)^(1/2.2) of
// 65535 is 88 steps. No plan does better: on a block of light beside black, estimated and measured plans
// alike lie some 22 steps from a double-precision transform in the black, and 0.02 steps where there is
// none. The stored results here hold no black, so the rule above holds for them; between plans, 16-bit
// samples lie within two steps or within that difference of linear light (the last test below).
//
// To store new results after a deliberate change of the picture, run the test with
// HALVO_WRITE_RENDER_REFERENCES set to a folder, and copy the files from there into tests/blur/data.
namespace
{
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kChannels = 3;

struct Case
{
    const char* name;
    std::function<void(ParameterMap&)> parameters;
    bool selection = false;
};

void Set(ParameterMap& map, const char (&key)[5], const QVariant& value)
{
    map.insert(FourCharCode(key), value);
}

const std::vector<Case>& Cases()
{
    static const std::vector<Case> cases = {
        {"defaults", [](ParameterMap&) {}},
        {"amount100", [](ParameterMap& map) { Set(map, "HVmb", 100); }},
        {"zoom_twist",
         [](ParameterMap& map)
         {
             Set(map, "HVmb", 70);
             Set(map, "HVsf", 40);
             Set(map, "HVtw", 60);
             Set(map, "HVea", 40);
         }},
        {"selection", [](ParameterMap& map) { Set(map, "HVmb", 80); }, true},
        {"heart30",
         [](ParameterMap& map)
         {
             Set(map, "HVmb", 90);
             Set(map, "HVas", QStringLiteral("Internal&Heart"));
             Set(map, "HVro", 30);
             Set(map, "HVcr", -30);
         }},
    };
    return cases;
}

// A photo-like picture: a sky over darker ground, soft coloured blobs, fine texture, noise and a grid of
// bright points for the aperture to show in.
int PhotoSample(int x, int y, int c, int full)
{
    const float u = float(x) / kWidth;
    const float v = float(y) / kHeight;
    float value = v < 0.4f ? 0.6f + 0.3f * (1.0f - v / 0.4f) * (c == 2 ? 1.0f : 0.7f)
                           : 0.25f + 0.15f * std::sin(9.0f * u + 3.0f * v) + (c == 1 ? 0.08f : 0.0f);
    for (int b = 0; b < 4; ++b)
    {
        const float bx = 0.2f + 0.2f * float(b);
        const float by = 0.55f + 0.2f * std::sin(float(b) * 1.7f);
        const float d2 = (u - bx) * (u - bx) * 1.8f + (v - by) * (v - by);
        value += 0.3f * std::exp(-d2 * 40.0f) * (c == b % 3 ? 1.0f : 0.4f);
    }
    value += 0.05f * std::sin(float(x) * 0.9f) * std::sin(float(y) * 0.7f);
    const unsigned hash = unsigned(x) * 73856093u ^ unsigned(y) * 19349663u ^ unsigned(c) * 83492791u;
    value += float(hash % 1000u) / 1000.0f * 0.06f - 0.03f;
    if (x % 37 == 11 && y % 29 == 7)
    {
        value = 1.0f;
    }
    return int(std::lround(std::clamp(value, 0.0f, 1.0f) * float(full)));
}

// The photo-like picture with black squares on its left half, where a blur leaves black beside light.
int ShadowedSample(int x, int y, int c, int full)
{
    if (x < kWidth / 2 && (x / 20 + y / 20) % 2 == 0 && !(x % 37 == 11 && y % 29 == 7))
    {
        return 0;
    }
    return PhotoSample(x, y, c, full);
}

// The stages' tiles follow the number of worker threads. The blur's transform blocks no longer do (its tiles
// lie on its cell grid, and these small images are one cell), but smooth blending on the selection path
// blurs within each tile: a stage that always asks for four keeps the stored results valid on any machine.
template <typename T>
class FixedThreadCountStage : public RenderStage<T>
{
public:
    explicit FixedThreadCountStage(std::shared_ptr<RenderStage<T>> inner)
        : RenderStage<T>(inner->pipeline), inner(std::move(inner))
    {
    }
    RenderStageTaskList<T> CreateTasks(int, const RenderRequest<T>& request) override
    {
        return inner->CreateTasks(4, request);
    }
    void GetInputRect(const VlRect& outputRect, const VlRect& renderSelectionRect,
                      const RenderRequest<T>& request, const int imageSize[2], VlRect& inputRect) override
    {
        inner->GetInputRect(outputRect, renderSelectionRect, request, imageSize, inputRect);
    }
    double GetProgressWeight(const RenderRequest<T>& request) override
    {
        return inner->GetProgressWeight(request);
    }

private:
    std::shared_ptr<RenderStage<T>> inner;
};

template <typename T>
void FixThreadCount(TestPipeline<T>& pipeline)
{
    for (auto& stage : pipeline.stages)
    {
        stage = std::make_shared<FixedThreadCountStage<T>>(stage);
    }
}

// The result samples, row by row, 16-bit ones as two bytes, low byte first.
QByteArray Render(const Case& c, int bytes, int (*picture)(int x, int y, int c, int full) = PhotoSample)
{
    FakeHostAdapter host(kWidth, kHeight, kChannels, bytes);
    const int full = bytes == 1 ? 255 : 32768;
    host.FillSource([&](int x, int y, int ch) { return picture(x, y, ch, full); });
    if (c.selection)
    {
        // An ellipse selected in the left half, its edge soft over a few pixels.
        host.SetMask(VlRect(0, 0, kWidth, kHeight), bytes);
        host.FillMask(
            [&](int x, int y)
            {
                const double d = std::hypot((x - 55) / 40.0, (y - 60) / 30.0);
                return int(std::lround(std::clamp((1.15 - d) / 0.3, 0.0, 1.0) * full));
            });
    }
    LiveTestFilter live(&host);
    halvo::InsertHalvoParameterDefaults(live.entry.currentParameters);
    c.parameters(live.entry.currentParameters);
    live.filter->pipeline8.seed = 7;
    live.filter->pipeline16.seed = 7;
    FixThreadCount(live.filter->pipeline8);
    FixThreadCount(live.filter->pipeline16);
    VlResult result = VlResult::Failure;
    RenderFinalImage(result, &host, &live.entry);
    EXPECT_EQ(result, VlResult::Success);

    QByteArray samples;
    samples.reserve(kWidth * kHeight * kChannels * bytes);
    for (int y = 0; y < kHeight; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
        {
            for (int ch = 0; ch < kChannels; ++ch)
            {
                const int value = host.ResultSample(x, y, ch);
                samples.append(char(value & 0xff));
                if (bytes == 2)
                {
                    samples.append(char((value >> 8) & 0xff));
                }
            }
        }
    }
    return samples;
}

QString FileName(const Case& c, int bytes)
{
    return QStringLiteral("render_%1_%2.bin").arg(QString::fromLatin1(c.name)).arg(bytes * 8);
}

int SampleAt(const QByteArray& samples, int index, int bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(samples.constData());
    return bytes == 1 ? data[index] : data[2 * index] | (data[2 * index + 1] << 8);
}

// How far a result may lie from the stored one, in steps of a scale: every sample within allSteps, at
// least 97 % within mostSteps.
struct Rule
{
    double sampleScale; // the samples' full scale
    double stepScale;   // the scale the steps are counted in
    double allSteps;
    double mostSteps;

    double StepsApart(int a, int b) const { return std::abs(a - b) * stepScale / sampleScale; }
};

Rule RuleFor(int bytes)
{
    return bytes == 1 ? Rule{255.0, 255.0, 1.0, 0.0} : Rule{32768.0, 65535.0, 2.0, 1.0};
}

class RenderReference : public testing::TestWithParam<int>
{
};
} // namespace

TEST_P(RenderReference, MatchesTheStoredResults)
{
    const int bytes = GetParam();
    const char* writeFolder = std::getenv("HALVO_WRITE_RENDER_REFERENCES");
    for (const Case& c : Cases())
    {
        SCOPED_TRACE(c.name);
        const QByteArray samples = Render(c, bytes);
        if (writeFolder != nullptr)
        {
            QDir().mkpath(QString::fromLocal8Bit(writeFolder));
            QFile file(QDir(QString::fromLocal8Bit(writeFolder)).filePath(FileName(c, bytes)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(qCompress(samples, 9));
            continue;
        }
        QFile file(QDir(QStringLiteral(HALVO_REFERENCE_DIR)).filePath(FileName(c, bytes)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QByteArray stored = qUncompress(file.readAll());
        ASSERT_EQ(stored.size(), samples.size());

        const int count = kWidth * kHeight * kChannels;
        const Rule rule = RuleFor(bytes);
        int close = 0;
        for (int i = 0; i < count; ++i)
        {
            const double steps = rule.StepsApart(SampleAt(samples, i, bytes), SampleAt(stored, i, bytes));
            close += steps <= rule.mostSteps;
            ASSERT_LE(steps, rule.allSteps) << "pixel " << (i / kChannels) % kWidth << ","
                                            << i / kChannels / kWidth << " channel " << i % kChannels;
        }
        EXPECT_GE(double(close), 0.97 * count)
            << count - close << " samples farther than " << rule.mostSteps << " steps";
        // Every case changes the picture: a result equal to its source would make the comparison idle.
        int changed = 0;
        for (int i = 0; i < count; ++i)
        {
            const int ch = i % kChannels;
            const int x = (i / kChannels) % kWidth;
            const int y = i / kChannels / kWidth;
            changed += SampleAt(samples, i, bytes) != PhotoSample(x, y, ch, bytes == 1 ? 255 : 32768);
        }
        EXPECT_GT(changed, count / 4);
    }
    if (writeFolder != nullptr)
    {
        GTEST_SKIP() << "results written to " << writeFolder;
    }
}

INSTANTIATE_TEST_SUITE_P(, RenderReference, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info)
                         { return info.param == 1 ? std::string("Eight") : std::string("Sixteen"); });

// Renders with the transform plans FFTW measures (kept as wisdom for later renders) against renders with the
// estimated plans a first render uses, on a picture where black lies beside light: 8-bit results within one
// step; 16-bit results within two steps, or near black within 2^-21 of full intensity times the highlight
// gain in linear light (see the top of this file).
TEST_P(RenderReference, MeasuredPlansKeepTheRuleBetweenPlans)
{
    if (PrivateFftw::Instance() == nullptr)
    {
        GTEST_SKIP() << "no private copy of FFTW to measure in";
    }
    const int bytes = GetParam();
    // A cache folder of the test's own: the measured plans go nowhere else, and are forgotten after.
    struct OwnCache
    {
        OwnCache()
        {
            qputenv("XDG_CACHE_HOME", folder.path().toLocal8Bit());
            FftwPlanCache::Reset();
        }
        ~OwnCache()
        {
            FftwPlanCache::Reset();
            if (hadPrevious)
                qputenv("XDG_CACHE_HOME", previous);
            else
                qunsetenv("XDG_CACHE_HOME");
        }
        QTemporaryDir folder;
        QByteArray previous = qgetenv("XDG_CACHE_HOME");
        bool hadPrevious = qEnvironmentVariableIsSet("XDG_CACHE_HOME");
    } ownCache;
    ASSERT_TRUE(ownCache.folder.isValid());
    struct ShadowCase
    {
        Case c;
        int boost; // highlight boost amount
    };
    const ShadowCase cases[] = {
        {Cases()[0], 0},
        {Cases()[1], 0},
        {{"boost100",
          [](ParameterMap& map)
          {
              Set(map, "HVea", 100);
              Set(map, "HVht", 60);
          }},
         100},
    };
    for (const ShadowCase& shadow : cases)
    {
        SCOPED_TRACE(shadow.c.name);
        FftwPlanCache::Reset();
        const QByteArray estimated = Render(shadow.c, bytes, ShadowedSample);
        const std::vector<std::pair<int, int>> sizes = FftwPlanCache::CachedBlockSizes();
        ASSERT_FALSE(sizes.empty());
        for (const auto& [width, height] : sizes)
        {
            ASSERT_TRUE(FftwPlanCache::MeasureBlock(width, height));
        }
        FftwPlanCache::BlursStarting();
        for (const auto& [width, height] : sizes)
        {
            ASSERT_TRUE(FftwPlanCache::AcquireBlock(width, height)->measured) << width << "x" << height;
        }
        const QByteArray measured = Render(shadow.c, bytes, ShadowedSample);

        const Rule rule = RuleFor(bytes);
        const double linearResolution = std::ldexp(1.0, -21) * HighlightBoostGain(shadow.boost);
        const auto linear = [](int sample) { return std::pow(sample / 32768.0, 2.2); };
        int fartherThanSteps = 0;
        for (int i = 0; i < kWidth * kHeight * kChannels; ++i)
        {
            const int a = SampleAt(estimated, i, bytes);
            const int b = SampleAt(measured, i, bytes);
            if (rule.StepsApart(a, b) <= rule.allSteps)
            {
                continue;
            }
            ++fartherThanSteps;
            ASSERT_EQ(bytes, 2) << "8-bit sample " << i << ": " << a << " against " << b;
            ASSERT_LE(std::abs(linear(a) - linear(b)), linearResolution)
                << "16-bit sample " << i << ": " << a << " against " << b << " of 32768";
        }
        RecordProperty(std::string(shadow.c.name) + "_samples_beyond_steps", fartherThanSteps);
    }
}
