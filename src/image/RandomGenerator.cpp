/*
 * Draws integers and offset pairs by advancing one seeded state through Step.
 */
#include "image/RandomGenerator.h"

#include "image/VlRect.h"

#include <QDateTime>

namespace
{
constexpr int kModulus = 2147483647;
constexpr int kMultiplier = 16807;
constexpr int kQuotient = kModulus / kMultiplier;  // 127773
constexpr int kRemainder = kModulus % kMultiplier; // 2836
constexpr float kInverse = 1.0f / 2147483648.0f;   // 2^-31
} // namespace

RandomGenerator::RandomGenerator()
{
    Seed(static_cast<int>(QDateTime::currentSecsSinceEpoch()));
}

RandomGenerator::RandomGenerator(int seed)
{
    Seed(seed);
}

void RandomGenerator::Seed(int seed)
{
    // The state must not be 0, which would stick at kModulus for ever; seed 0 becomes 1, then
    // 16807.
    state = Step(PositiveModulo(seed, kModulus - 1) + 1);
}

int RandomGenerator::Step(int s)
{
    // Splitting s by kQuotient keeps both products within int: s = 127773 gives 0 - 2836, and
    // adding kModulus yields 2147480811.
    int t = kMultiplier * (s % kQuotient) - kRemainder * (s / kQuotient);
    if (t <= 0)
    {
        t += kModulus;
    }
    return t;
}

int RandomGenerator::Next(int n)
{
    state = Step(state);
    // The state has advanced even when n is 0.
    return n == 0 ? 0 : state % n;
}

std::pair<float, float> RandomGenerator::RandomOffset(float width, float height)
{
    const int first = Step(state);
    const int second = Step(first);
    state = second;
    return {float(first) * kInverse * width, float(second) * kInverse * height};
}
