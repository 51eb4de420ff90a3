/*
 * Pins down the exact numbers drawn by a seeded random generator and the interval bookkeeping of a
 * stopwatch. The generator checks compare both the states and the values derived from them, so a
 * change in seeding, stepping or draw order shows up at once. The fake-clock checks read a shared
 * counter that the tests move by hand, and each of them sets that counter before it creates its
 * watch.
 */
#include "image/RandomGenerator.h"
#include "image/Stopwatch.h"

#include <gtest/gtest.h>

TEST(RandomGenerator, SeedsGiveTheMinimalStandardStates)
{
    // The states fit a seed taken modulo 2147483646, raised by one and stepped once, so the state
    // never starts at 0, where a multiplicative generator would stay. Seed -1 becomes 2147483645,
    // then 2147483646, and one step gives 2147466840.
    const struct
    {
        int seed;
        int state;
    } cases[] = {{0, 16807}, {1, 33614}, {-1, 2147466840}, {2147483646, 16807}, {INT32_MIN, 2147450033}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.seed);
        EXPECT_EQ(RandomGenerator(c.seed).State(), c.state);
    }
}

TEST(RandomGenerator, NextDrawsFromTheFollowingStates)
{
    RandomGenerator byHundred(0);
    RandomGenerator by4096(0);
    // A draw steps first and then returns the remainder of the new state: 282475249 % 100 is 49,
    // and % 4096 it is 2801.
    const int states[] = {282475249, 1622650073, 984943658};
    const int hundred[] = {49, 73, 58};
    const int k4096[] = {2801, 3289, 3114};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(byHundred.Next(100), hundred[i]);
        EXPECT_EQ(byHundred.State(), states[i]);
        EXPECT_EQ(by4096.Next(4096), k4096[i]);
    }
    EXPECT_EQ(byHundred.Next(0), 0);
}

// The ten-thousandth state from 1 is the classic check value of the minimal standard generator.
TEST(RandomGenerator, StepMatchesTheReferenceSequence)
{
    int s = 1;
    for (int i = 0; i < 10000; ++i)
    {
        s = RandomGenerator::Step(s);
        ASSERT_GT(s, 0);
        ASSERT_LT(s, 2147483647);
    }
    EXPECT_EQ(s, 1043618065);
    EXPECT_EQ(RandomGenerator::Step(2147483646), 2147466840);
}

TEST(RandomGenerator, RandomOffset)
{
    RandomGenerator generator(0);
    // Uses two steps, x first: 282475249 / 2147483647 * 1000 is about 131.5378.
    const auto [x, y] = generator.RandomOffset(1000.0f, 1000.0f);
    EXPECT_NEAR(x, 131.5378f, 1e-4f);
    EXPECT_NEAR(y, 755.6053f, 1e-4f);
    EXPECT_EQ(generator.State(), 1622650073);
}

namespace
{
std::int64_t fakeNow = 0;
std::int64_t FakeClock()
{
    return fakeNow;
}
} // namespace

TEST(Stopwatch, AccumulatesIntervalsAndRestartsWhenStartedWhileRunning)
{
    fakeNow = 1000;
    Stopwatch watch(&FakeClock, 10);
    EXPECT_FALSE(watch.running);
    EXPECT_EQ(watch.ElapsedMs(), 0);

    watch.Start();
    fakeNow += 50;
    watch.Stop();
    fakeNow += 999; // stopped time does not count
    watch.Start();
    fakeNow += 70;
    // Still running, so the open interval counts too: (50 + 70) / 10 ticks per ms.
    EXPECT_EQ(watch.ElapsedMs(), 12);
    watch.Stop();
    EXPECT_EQ(watch.accumulated, 120);
    EXPECT_EQ(watch.ElapsedMs(), 12);
    watch.Stop(); // a second stop adds nothing
    EXPECT_EQ(watch.accumulated, 120);

    watch.Start();
    fakeNow += 30;
    watch.Start(); // restart: what was accumulated is gone
    EXPECT_EQ(watch.accumulated, 0);
    fakeNow += 40;
    watch.Stop();
    EXPECT_EQ(watch.ElapsedMs(), 4);
}

TEST(Stopwatch, ResetKeepsARunningStopwatchRunning)
{
    fakeNow = 0;
    Stopwatch watch(&FakeClock, 1);
    watch.Start();
    fakeNow = 25;
    // Moves the start of the running interval to 25, which leaves 30 - 25 = 5.
    watch.Reset();
    EXPECT_TRUE(watch.running);
    fakeNow = 30;
    watch.Stop();
    EXPECT_EQ(watch.ElapsedMs(), 5);
    watch.Reset();
    EXPECT_EQ(watch.ElapsedMs(), 0);
    EXPECT_FALSE(watch.running);
}

TEST(Stopwatch, RealClockIsMonotonic)
{
    Stopwatch watch;
    watch.Start();
    watch.Stop();
    EXPECT_GE(watch.accumulated, 0);
    EXPECT_EQ(watch.ticksPerMs, 1000000);
}
