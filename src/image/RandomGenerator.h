#pragma once

#include <utility>

// The Park-Miller minimal standard generator (multiplier 16807, modulus 2^31 - 1, Schrage's method):
// reproducible across platforms, so a seed always gives the same grain. The state stays in 1 .. 2^31 - 2.
// Not shared between threads: each user holds its own.
class RandomGenerator
{
public:
    // Seeded from the calendar time in seconds.
    RandomGenerator();
    explicit RandomGenerator(int seed);

    // The next value in 0 .. n - 1 (0 when n is 0).
    int Next(int n);

    // Two draws scaled to [0, width) and [0, height).
    std::pair<float, float> RandomOffset(float width, float height);

    int State() const { return state; }

    // One step of the generator: s * 16807 mod (2^31 - 1) for 0 < s < 2^31 - 1, without overflow.
    static int Step(int s);

private:
    void Seed(int seed);

    int state = 1;
};
