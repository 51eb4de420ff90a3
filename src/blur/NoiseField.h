#pragma once

#include "blur/NewField.h"
#include "image/RandomGenerator.h"

#include <algorithm>
#include <cmath>
#include <memory>

// One octave of seeded gradient noise over the image plane. Positions are image pixels; cellWidth by
// cellHeight pixels make one noise cell. GetRawValue is the unclamped octave, GetValue clamps it to
// ±amplitude. The tables depend only on the seed and the amplitude, so the same
// seed gives the same value at the same position in every tile of every run. Read-only once built: several
// threads may read one field.
template <typename F>
class NoiseField : public NewField
{
public:
    static constexpr int kTableSize = 4096;

    // Throws std::bad_alloc when the gradient table cannot be had.
    NoiseField(int seed, F amplitude, F cellSize);
    ~NoiseField() override = default;

    virtual F GetValue(int x, int y) const { return GetValue(F(x), F(y)); }
    virtual F GetValue(F x, F y) const { return std::clamp(GetRawValue(x, y), -amplitude, amplitude); }
    virtual F GetRawValue(int x, int y) const { return GetRawValue(F(x), F(y)); }
    virtual F GetRawValue(F x, F y) const { return Noise(x * inverseCellWidth, y * inverseCellHeight); }

    // The octave at (u, v) in cell units.
    F Noise(F u, F v) const
    {
        const F floorU = std::floor(u);
        const F floorV = std::floor(v);
        const int cellX = int(floorU);
        const int cellY = int(floorV);
        const F fx = u - floorU;
        const F fy = v - floorV;
        const F tx = fx * fx * fx * (fx * (F(6) * fx - F(15)) + F(10));
        const F ty = fy * fy * fy * (fy * (F(6) * fy - F(15)) + F(10));

        const int* rowA = &permutation[0];
        const int pa = rowA[cellX & (kTableSize - 1)];
        const int pb = rowA[(cellX + 1) & (kTableSize - 1)];
        const int ya = cellY & (kTableSize - 1);
        const int yb = (cellY + 1) & (kTableSize - 1);
        const F q00 = Corner(gradientIndex[pa ^ ya], fx, fy);
        const F q10 = Corner(gradientIndex[pb ^ ya], fx - F(1), fy);
        const F q01 = Corner(gradientIndex[pa ^ yb], fx, fy - F(1));
        const F q11 = Corner(gradientIndex[pb ^ yb], fx - F(1), fy - F(1));
        return (F(1) - tx) * (F(1) - ty) * q00 + tx * (F(1) - ty) * q10 + (F(1) - tx) * ty * q01 +
               tx * ty * q11;
    }

    int gradientCount = 256;
    int permutation[kTableSize];
    int gradientIndex[kTableSize];
    F amplitude;
    F cellWidth;
    F cellHeight;
    F inverseCellWidth;
    F inverseCellHeight;
    int gradientTableSize;
    std::unique_ptr<F[]> gradients;

private:
    F Corner(int q, F dx, F dy) const
    {
        return F(0.5) * gradients[q] + gradients[q + 1] * dx + gradients[q + 2] * dy;
    }
};

template <typename F>
NoiseField<F>::NoiseField(int seed, F amplitude, F cellSize)
    : amplitude(amplitude), cellWidth(cellSize), cellHeight(cellSize), inverseCellWidth(F(1) / cellSize),
      inverseCellHeight(F(1) / cellSize), gradientTableSize(gradientCount + 2),
      gradients(new F[std::size_t(gradientCount + 2)])
{
    for (int j = 0; j < kTableSize; ++j)
    {
        permutation[j] = j;
        gradientIndex[j] = j % gradientCount;
    }
    // One draw moves both tables, so every permutation entry keeps its gradient index.
    RandomGenerator shuffle(seed);
    for (int j = 0; j < kTableSize; ++j)
    {
        const int k = shuffle.Next(kTableSize);
        std::swap(permutation[j], permutation[k]);
        std::swap(gradientIndex[j], gradientIndex[k]);
    }

    // Evenly spaced from -1.2A to 1.2A, then shuffled by a second generator of the same seed.
    const double twiceAmplitude = double(F(2) * amplitude);
    for (int j = 0; j < gradientTableSize; ++j)
    {
        const F step = F(twiceAmplitude * (double(j) / double(gradientCount + 1)));
        gradients[j] = F(1.2) * (-amplitude + step);
    }
    RandomGenerator gradientShuffle(seed);
    for (int j = 0; j < gradientTableSize; ++j)
    {
        const int k = gradientShuffle.Next(gradientTableSize);
        std::swap(gradients[j], gradients[k]);
    }
}
