/*
 * Drives the render task framework with scripted outcomes and checks the result code, the progress
 * and the abort behaviour that come out. A scripted stage turns a list of outcomes into tasks, and
 * a task's Run either returns or throws according to its outcome. ProcessTask turns that into a
 * code, and running a whole stage merges the codes of its tasks into one. The remaining tests
 * check how progress is scaled on its way from a pixel loop to a task's sink, the defaults of the
 * base stage, and how loosely typed parameters are read.
 */
#include "render/CombineTaskResults.h"
#include "render/FinalRenderingAbort.h"
#include "render/ParameterReaders.h"
#include "render/ProgressRange.h"
#include "render/RenderStage.h"
#include "render/TileRenderStageTask.h"
#include "support/QtPrinters.h"
#include "support/image/RecordingProgressSink.h"
#include "support/render/StageTaskWait.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace
{
enum class Outcome
{
    Succeed,
    RunOutOfMemory,
    Abort,
    FailWithRenderException,
    FailWithStdException,
    FailWithAnythingElse,
    CheckFinalAbort,
    AllocateHugeImage,
};

// Keeps the request pointer it is given and reads it again inside Run, so the request must outlive
// the task.
class ScriptedTask : public RenderStageTask<unsigned short>
{
public:
    ScriptedTask(RenderStage<unsigned short>* stage, const RenderRequest<unsigned short>* request,
                 Outcome outcome)
        : RenderStageTask(stage, request), outcome(outcome)
    {
    }

    void Run() override
    {
        // Reported before the outcome is played, so a task that throws leaves its sink at 0.5,
        // while one that returns normally goes on to 1.0.
        ReportProgress(0.5);
        switch (outcome)
        {
        case Outcome::Succeed:
            break;
        case Outcome::RunOutOfMemory:
            throw std::bad_alloc();
        case Outcome::Abort:
            throw RenderAbortException();
        case Outcome::FailWithRenderException:
            throw RenderException();
        case Outcome::FailWithStdException:
            throw std::runtime_error("broken");
        case Outcome::FailWithAnythingElse:
            // An int is not a std::exception, so a handler for that type would miss it; this
            // covers the catch-all path.
            throw 42;
        case Outcome::CheckFinalAbort:
            // Dereferences the tester, so this outcome needs a request whose abortTester is set.
            // If the check does not throw, the task finishes like a successful one.
            request->abortTester->CheckAbort();
            break;
        case Outcome::AllocateHugeImage:
            // Both sides fit in an int, but the area is 2^56 pixels, so the size has to be
            // computed in wider arithmetic. The tests expect the same -108 as for a thrown
            // bad_alloc.
            Image<unsigned short>(ImageFormat{}, VlRect(0, 0, 1 << 28, 1 << 28));
            break;
        }
        ReportProgress(1.0);
    }

private:
    Outcome outcome;
};

class ScriptedStage : public RenderStage<unsigned short>
{
public:
    explicit ScriptedStage(std::vector<Outcome> outcomes) : outcomes(std::move(outcomes)) {}

    // Ignores the first argument and makes one task per outcome, in list order, so a test can
    // match tasks and sinks to outcomes by index. The tasks point at this stage and at the
    // caller's request, and both must stay alive until the tasks have run.
    RenderStageTaskList<unsigned short> CreateTasks(int,
                                                    const RenderRequest<unsigned short>& request) override
    {
        RenderStageTaskList<unsigned short> tasks;
        for (Outcome outcome : outcomes)
        {
            tasks.push_back(std::make_shared<ScriptedTask>(this, &request, outcome));
        }
        return tasks;
    }

private:
    std::vector<Outcome> outcomes;
};

// The stage and request are locals that live until the run has returned, which keeps the tasks'
// pointers valid. A null tester is fine unless the outcomes include CheckFinalAbort.
VlResult RunStage(const std::vector<Outcome>& outcomes, AbortTester* tester = nullptr)
{
    ScriptedStage stage(outcomes);
    RenderRequest<unsigned short> request;
    request.abortTester = tester;
    return RunStageTasksServingEvents(stage.CreateTasks(4, request));
}

using RecordingSink = halvo_test::RecordingProgressSink;
} // namespace

TEST(CombineTaskResults, OutOfMemoryBeatsFailureBeatsAbortBeatsSuccess)
{
    // Listed from weakest to strongest, which is not numeric order. The expected cell is therefore
    // the code at the larger of the two indexes: 1 merged with -1 gives -1, whichever of them came
    // first.
    const int codes[] = {0, 1, -1, -108};
    const int expected[4][4] = {
        // accumulated 0, 1, -1, -108 merged with task result 0, 1, -1, -108
        {0, 1, -1, -108},
        {1, 1, -1, -108},
        {-1, -1, -1, -108},
        {-108, -108, -108, -108},
    };
    for (int a = 0; a < 4; ++a)
    {
        for (int r = 0; r < 4; ++r)
        {
            SCOPED_TRACE(testing::Message() << codes[a] << " merged with " << codes[r]);
            VlResult accumulated = codes[a];
            CombineTaskResults(accumulated, VlResult(codes[r]));
            EXPECT_EQ(accumulated.Code(), expected[a][r]);
        }
    }
}

TEST(ProcessTask, TurnsWhatATaskRaisesIntoResults)
{
    const struct
    {
        Outcome outcome;
        int result;
    } cases[] = {
        {Outcome::Succeed, 0},
        {Outcome::RunOutOfMemory, -108},
        {Outcome::AllocateHugeImage, -108},
        {Outcome::Abort, 1},
        {Outcome::FailWithRenderException, -1},
        {Outcome::FailWithStdException, -1},
        {Outcome::FailWithAnythingElse, -1},
    };
    ScriptedStage stage({});
    RenderRequest<unsigned short> request;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.result);
        // Built directly rather than through CreateTasks and given no progress sink, so the
        // ReportProgress calls in Run must also work without one.
        auto task = std::make_shared<ScriptedTask>(&stage, &request, c.outcome);
        EXPECT_EQ(ProcessTask<unsigned short>()(task).Code(), c.result);
        EXPECT_EQ(task.use_count(), 1) << "the runner keeps no reference";
    }
}

TEST(StageTaskRunner, MergesTheResultsOfAStagesTasks)
{
    // Codes merge by precedence, not by position: the last row yields -1, -108, 1 and 0, and ends
    // as -108. A stage without tasks counts as a success.
    const struct
    {
        std::vector<Outcome> outcomes;
        int result;
    } cases[] = {
        {{}, 0},
        {{Outcome::Succeed, Outcome::Succeed, Outcome::Succeed}, 0},
        {{Outcome::RunOutOfMemory, Outcome::Abort}, -108},
        {{Outcome::Abort, Outcome::FailWithStdException}, -1},
        {{Outcome::Succeed, Outcome::Abort, Outcome::Succeed}, 1},
        {{Outcome::FailWithAnythingElse, Outcome::AllocateHugeImage, Outcome::Abort, Outcome::Succeed}, -108},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.result);
        EXPECT_EQ(RunStage(c.outcomes).Code(), c.result);
    }
}

TEST(StageTaskRunner, EveryTaskGetsItsOwnProgressSink)
{
    ScriptedStage stage({Outcome::Succeed, Outcome::Abort, Outcome::Succeed});
    RenderRequest<unsigned short> request;
    const auto tasks = stage.CreateTasks(1, request);
    std::vector<std::shared_ptr<RenderStageTaskProgress>> sinks;
    EXPECT_EQ(RunStageTasksServingEvents(tasks, &sinks), VlResult::Cancelled);
    ASSERT_EQ(sinks.size(), 3u);
    EXPECT_EQ(tasks[0]->GetProgressSink(), sinks[0]);
    EXPECT_EQ(sinks[0]->Value(), 1.0);
    EXPECT_EQ(sinks[1]->Value(), 0.5) << "the aborted task stopped half way";
    // The minimum of 1.0, 0.5 and 1.0. With no sinks there is nothing to wait for, so the answer
    // is 1.0.
    EXPECT_EQ(SlowestTaskProgress(sinks), 0.5);
    EXPECT_EQ(SlowestTaskProgress({}), 1.0);
}

TEST(FinalRenderingAbort, AbortReachesEveryTaskUntilTheNextRender)
{
    {
        FinalRenderingAbort tester;
        EXPECT_FALSE(tester.IsAborted());
        EXPECT_NO_THROW(tester.CheckAbort());
        EXPECT_EQ(RunStage({Outcome::CheckFinalAbort, Outcome::CheckFinalAbort}, &tester), VlResult::Success);
        // Takes no tester, so the request reaches the live one through shared state. The inner
        // scope destroys that tester before the next is built, and the next must start out not
        // aborted.
        RequestFinalRenderingAbort();
        EXPECT_TRUE(tester.IsAborted());
        EXPECT_THROW(tester.CheckAbort(), RenderAbortException);
        EXPECT_EQ(
            RunStage({Outcome::CheckFinalAbort, Outcome::CheckFinalAbort, Outcome::CheckFinalAbort}, &tester),
            VlResult::Cancelled);
    }
    FinalRenderingAbort next;
    EXPECT_FALSE(next.IsAborted());
    EXPECT_EQ(RunStage({Outcome::CheckFinalAbort}, &next), VlResult::Success);
}

TEST(ProgressRange, MapsIntoItsSubRange)
{
    RecordingSink target;
    ProgressRange range;
    range.Update(0.5); // no target: goes nowhere
    range.SetRange(&target, 0.25, 0.75);
    range.Update(0.0);
    range.Update(0.5);
    range.Update(1.0);
    // Values are scaled linearly, so 0.5 becomes 0.25 + 0.5 * 0.5 = 0.5. These fractions are exact
    // in binary, which allows comparing with ==.
    EXPECT_EQ(target.reports, (std::vector<double>{0.25, 0.5, 0.75}));

    // A range of zero width still forwards its updates, and they all land on 0.4.
    ProgressRange flat(&target, 0.4, 0.4);
    flat.Update(0.0);
    flat.Update(0.9);
    EXPECT_EQ(target.reports.back(), 0.4);
    EXPECT_EQ(target.reports[target.reports.size() - 2], 0.4);
}

// An iterator reporting through a range into a task's sink: the path from a pixel loop to the driver.
TEST(ProgressRange, ChainsFromAnImageWalkToATaskSink)
{
    Image<float> image(ImageFormat{}, VlRect(0, 0, 3, 4));
    RenderStageTaskProgress taskSink;
    ProgressRange secondHalf(&taskSink, 0.5, 1.0);
    Image<float>::LeftToRightTopToBottomIterator it(image);
    it.Start(&secondHalf, 0.0, 1.0);
    it.Next();
    it.Next();
    it.Next();
    // Three of twelve pixels are done, a quarter of the walk, and the second half maps that to 0.5
    // + 0.25 * 0.5 = 0.625.
    EXPECT_DOUBLE_EQ(taskSink.Value(), 0.625);
    while (it.IsValid())
    {
        it.Next();
    }
    EXPECT_EQ(taskSink.Value(), 1.0);
}

TEST(RenderStage, BaseAsksForNoSourceAndWeighsOne)
{
    ScriptedStage stage({});
    RenderRequest<unsigned short> request;
    VlRect input;
    const int size[2] = {100, 100};
    stage.GetInputRect(VlRect(0, 0, 10, 10), VlRect(0, 0, 100, 100), request, size, input);
    EXPECT_EQ(input, VlRect());
    EXPECT_EQ(stage.GetProgressWeight(request), 1.0);

    // A freshly made tile task has neither view nor sink, and running it in that state must not
    // throw.
    TileRenderStageTask<unsigned short> tile(&stage, &request);
    EXPECT_EQ(tile.tileView, nullptr);
    EXPECT_EQ(tile.GetProgressSink(), nullptr);
    EXPECT_NO_THROW(tile.Run());
}

TEST(ParameterReaders, MissingKeysAndUnconvertibleValuesReadAsZero)
{
    const int key = FourCharCode("HVmb");
    // The bool is judged from the value itself and not from its int reading: "twelve" and NaN read
    // as 0 but true. Doubles are rounded, so 2.7 gives 3, and finite ones out of range are
    // clamped, whereas infinity reads as 0. A map converts to nothing and gives the same defaults
    // as a missing key.
    const struct
    {
        QVariant value;
        int asInt;
        bool asBool;
        const char* asText;
    } cases[] = {
        {QVariant(), 0, false, ""},
        {QVariant(37), 37, true, "37"},
        {QVariant(QString("12")), 12, true, "12"},
        {QVariant(QString("twelve")), 0, true, "twelve"},
        {QVariant(QString("false")), 0, false, "false"},
        {QVariant(true), 1, true, "true"},
        {QVariant(2.7), 3, true, "2.7"},
        {QVariant(1e12), INT32_MAX, true, "1e+12"},
        {QVariant(-1e12), INT32_MIN, true, "-1e+12"},
        {QVariant(std::numeric_limits<double>::quiet_NaN()), 0, true, "nan"},
        {QVariant(std::numeric_limits<double>::infinity()), 0, true, "inf"},
        {QVariant(QVariantMap{{"en", 1}}), 0, false, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.asText);
        ParameterMap map;
        // An invalid QVariant marks the missing-key case, so the map stays empty for it.
        if (c.value.isValid())
        {
            map.insert(key, c.value);
        }
        EXPECT_EQ(ReadIntParameter(map, key), c.asInt);
        EXPECT_EQ(ReadBoolParameter(map, key), c.asBool);
        EXPECT_EQ(ReadStringParameter(map, key), QString(c.asText));
    }
}
