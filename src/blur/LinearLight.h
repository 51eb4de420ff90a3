#pragma once

#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>

// The sample scale of working planes: plane value = (sample · SampleScale<T>())^gamma. 255 and 32768 are
// full intensity for 8 and 16 bits; the 16-bit factor is exactly 2^-15.
template <typename T>
constexpr float SampleScale()
{
    if constexpr (std::is_same_v<T, unsigned char>)
    {
        return 1.0f / 255.0f;
    }
    else if constexpr (std::is_same_v<T, unsigned short>)
    {
        return 1.0f / 32768.0f;
    }
    else
    {
        return 1.0f;
    }
}

namespace halvo
{
// powf(s · scale, gamma) for every value of an integer sample type, so that pixel loops look the linear
// value up instead of calling powf per sample. The table for gamma 2.2, the only one renders use, is built
// once per process; other gammas get a table of their own.
template <typename T>
class LinearLightTable
{
    static_assert(std::is_integral_v<T>, "tables exist for integer samples only");

public:
    static constexpr std::size_t kSize = std::size_t(std::numeric_limits<T>::max()) + 1;

    explicit LinearLightTable(float gamma)
    {
        if (gamma == 2.2f)
        {
            static const std::unique_ptr<float[]> shared = Build(2.2f);
            values = shared.get();
        }
        else
        {
            own = Build(gamma);
            values = own.get();
        }
    }

    float operator[](T sample) const { return values[sample]; }

private:
    static std::unique_ptr<float[]> Build(float gamma)
    {
        std::unique_ptr<float[]> table(new float[kSize]);
        for (std::size_t s = 0; s < kSize; ++s)
        {
            table[s] = std::pow(float(s) * SampleScale<T>(), gamma);
        }
        return table;
    }

    std::unique_ptr<float[]> own;
    const float* values = nullptr;
};
} // namespace halvo
