#pragma once

#include "blur/NoiseField.h"

// Five octaves of the gradient noise, each at twice the frequency of the one before, weighted by the
// powers of the persistence 0.65 and shifted by fixed offsets so that the octaves' cell corners never line
// up. The weights sum to 1.33 and the sum is clamped to ±amplitude. Final, so that pixel loops holding a
// field of this type call GetValue without dispatch.
template <typename F>
class FBMField final : public NoiseField<F>
{
public:
    static constexpr int kMaxOctaves = 5;

    FBMField(int seed, F amplitude, F cellSize) : NoiseField<F>(seed, amplitude, cellSize)
    {
        F raw[kMaxOctaves];
        raw[0] = F(1);
        for (int k = 1; k < kMaxOctaves; ++k)
        {
            raw[k] = raw[k - 1] * persistence;
        }
        F total = F(0);
        for (F w : raw)
        {
            total += w;
        }
        // Octaves too weak to show are dropped (with 0.65 none is); the rest share 1.33.
        octaveCount = 0;
        F kept = F(0);
        while (octaveCount < kMaxOctaves && raw[octaveCount] / total >= F(0.03))
        {
            octaveWeights[octaveCount] = raw[octaveCount] / total;
            kept += octaveWeights[octaveCount];
            ++octaveCount;
        }
        for (int k = 0; k < octaveCount; ++k)
        {
            octaveWeights[k] = octaveWeights[k] / kept * F(1.33);
        }
        for (int k = octaveCount; k < kMaxOctaves; ++k)
        {
            octaveWeights[k] = F(0);
        }
    }

    F GetValue(int x, int y) const override { return GetValue(F(x), F(y)); }
    F GetValue(F x, F y) const override
    {
        F u = x * this->inverseCellWidth;
        F v = y * this->inverseCellHeight;
        F sum = F(0);
        for (int k = 0; k < octaveCount; ++k)
        {
            sum += octaveWeights[k] * this->Noise(u + octaveOffsets[k][0], v + octaveOffsets[k][1]);
            u += u;
            v += v;
        }
        return std::clamp(sum, -this->amplitude, this->amplitude);
    }

    void GetValues4(const int x[4], const int y[4], F out[4]) const
    {
        for (int i = 0; i < 4; ++i)
        {
            out[i] = GetValue(x[i], y[i]);
        }
    }
    void GetValues4(const F x[4], const F y[4], F out[4]) const
    {
        for (int i = 0; i < 4; ++i)
        {
            out[i] = GetValue(x[i], y[i]);
        }
    }

    int octaveCount = 0;
    F octaveWeights[kMaxOctaves];
    F octaveOffsets[kMaxOctaves][2] = {
        {F(0), F(0)}, {F(23.1), F(32.3)}, {F(57.5), F(69.2)}, {F(117.4), F(138.6)}, {F(202.2), F(277.7)}};
    F persistence = F(0.65);
};
