/*
 * Checks the in-place real transform, its packed spectrum layout, the spectrum product and the
 * cache of FFTW plans. Transforms are compared with direct sums in double precision, which are
 * slow but simple, so the sizes stay small. A convolution transforms kernel and image forward,
 * multiplies the two spectra and transforms the product back, with one scratch buffer serving the
 * three transforms. The plan cache is shared across the process, which is why it is tested for
 * eviction, and transforms of one size for agreement between threads.
 */
#include "blur/FftDescriptor.h"
#include "blur/FftPolicy.h"
#include "blur/FftwPlanCache.h"
#include "blur/MultiplyPermSpectra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

namespace
{
struct Size
{
    int w;
    int h;
};

// Odd and even in each direction, degenerate rows and columns, and one block size the blur uses.
const Size kSizes[] = {{4, 4}, {5, 4}, {4, 5}, {5, 5}, {6, 3},   {3, 6},
                       {1, 4}, {4, 1}, {1, 1}, {2, 2}, {16, 16}, {17, 15}};

std::vector<float> RandomSamples(int count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(count));
    for (float& x : v)
        x = uniform(generator);
    return v;
}

// Computes one coefficient with a negative exponent and no scaling, k1 counting down the rows and
// k2 along the columns. The forward transform is compared with exactly this convention.
std::complex<double> Dft(const std::vector<float>& x, int w, int h, int k1, int k2)
{
    std::complex<double> sum = 0;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
        {
            const double phase = -2.0 * M_PI * (double(k1) * r / h + double(k2) * c / w);
            sum += double(x[size_t(r) * w + c]) * std::polar(1.0, phase);
        }
    return sum;
}

// The PERM sample at (r, c), from the layout's definition: real columns hold a packed real sequence
// down the rows, complex columns hold (re, im) pairs side by side.
double ExpectedPerm(const std::vector<float>& x, int w, int h, int r, int c)
{
    // Index 0 has a purely real coefficient in a one-dimensional real transform, and so has the
    // middle index when the length is even; the others need a real and an imaginary part. For w =
    // 5 and h = 4, column 0 holds F(0,0), F(2,0), then the real and imaginary parts of F(1,0),
    // while columns 1 and 2 hold the pair for k2 = 1 and columns 3 and 4 that for k2 = 2.
    const int realColumns = (w % 2 == 0) ? 2 : 1;
    const int realRows = (h % 2 == 0) ? 2 : 1;
    if (c < realColumns)
    {
        const int k2 = (c == 0) ? 0 : w / 2;
        if (r == 0)
            return Dft(x, w, h, 0, k2).real();
        if (realRows == 2 && r == 1)
            return Dft(x, w, h, h / 2, k2).real();
        const std::complex<double> v = Dft(x, w, h, (r - realRows) / 2 + 1, k2);
        return ((r - realRows) % 2 == 0) ? v.real() : v.imag();
    }
    const std::complex<double> v = Dft(x, w, h, r, (c - realColumns) / 2 + 1);
    return ((c - realColumns) % 2 == 0) ? v.real() : v.imag();
}

// Direct circular convolution of image with a kernel in wrap-around layout, in double.
std::vector<double> CircularConvolution(const std::vector<float>& image, const std::vector<float>& kernel,
                                        int w, int h)
{
    std::vector<double> out(size_t(w) * h, 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // Adding h or w before the remainder keeps the index from going negative: y = 0 and ky
            // = 1 with h = 4 read row 3. One addition is enough because ky and kx stay below h and
            // w.
            double sum = 0;
            for (int ky = 0; ky < h; ++ky)
                for (int kx = 0; kx < w; ++kx)
                    sum += double(kernel[size_t(ky) * w + kx]) *
                           double(image[size_t((y - ky + h) % h) * w + (x - kx + w) % w]);
            out[size_t(y) * w + x] = sum;
        }
    return out;
}

// Takes both vectors by value because the transforms overwrite their input, so callers keep their
// originals. The product is written over the image spectrum. No scaling step is needed here, since
// Backward already undoes the unscaled Forward.
std::vector<float> ConvolveByFft(std::vector<float> image, std::vector<float> kernel, int w, int h)
{
    FftDescriptor descriptor(w, h);
    ScratchBuffer scratch;
    descriptor.Forward(kernel.data(), scratch);
    descriptor.Forward(image.data(), scratch);
    halvo::fft::MultiplyPermSpectra(image.data(), kernel.data(), image.data(), w, h);
    descriptor.Backward(image.data(), scratch);
    return image;
}

class FftDescriptorSizes : public ::testing::TestWithParam<Size>
{
};

TEST_P(FftDescriptorSizes, ForwardWritesThePermLayout)
{
    const auto [w, h] = GetParam();
    const std::vector<float> input = RandomSamples(w * h, 1);
    std::vector<float> samples = input;
    FftDescriptor descriptor(w, h);
    ScratchBuffer scratch;
    descriptor.Forward(samples.data(), scratch);
    // Single-precision transform of values in [-1, 1]: errors stay far below 1e-5 per summed sample.
    const double tolerance = 1e-5 * w * h;
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
        {
            SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
            EXPECT_NEAR(samples[size_t(r) * w + c], ExpectedPerm(input, w, h, r, c), tolerance);
        }
}

TEST_P(FftDescriptorSizes, BackwardUndoesForward)
{
    const auto [w, h] = GetParam();
    const std::vector<float> input = RandomSamples(w * h, 2);
    std::vector<float> samples = input;
    FftDescriptor descriptor(w, h);
    ScratchBuffer scratch;
    descriptor.Forward(samples.data(), scratch);
    descriptor.Backward(samples.data(), scratch);
    for (size_t i = 0; i < input.size(); ++i)
        EXPECT_NEAR(samples[i], input[i], 1e-5) << "sample " << i;
}

TEST_P(FftDescriptorSizes, ProductOfSpectraIsCircularConvolution)
{
    const auto [w, h] = GetParam();
    const std::vector<float> image = RandomSamples(w * h, 3);
    const std::vector<float> kernel = RandomSamples(w * h, 4);
    const std::vector<double> expected = CircularConvolution(image, kernel, w, h);
    const std::vector<float> result = ConvolveByFft(image, kernel, w, h);
    const double tolerance = 1e-5 * w * h;
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(result[i], expected[i], tolerance) << "sample " << i;
}

TEST_P(FftDescriptorSizes, ShiftedImpulseShiftsTheImage)
{
    const auto [w, h] = GetParam();
    const std::vector<float> image = RandomSamples(w * h, 5);
    const Size shifts[] = {{0, 0}, {1, 0}, {0, 1}, {w - 1, h - 1}, {w / 2, h / 3}};
    for (Size shift : shifts)
    {
        // Wraps the shift into the block, so that narrow sizes work too: with w = 1 a shift of 1
        // becomes 0 instead of indexing past the kernel.
        shift = {shift.w % w, shift.h % h};
        SCOPED_TRACE(testing::Message() << "shift " << shift.w << "," << shift.h);
        std::vector<float> kernel(size_t(w) * h, 0.0f);
        kernel[size_t(shift.h) * w + shift.w] = 1.0f;
        const std::vector<float> result = ConvolveByFft(image, kernel, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                EXPECT_NEAR(result[size_t(y) * w + x],
                            image[size_t((y - shift.h + h) % h) * w + (x - shift.w + w) % w], 1e-5);
    }
}

// Names each case after its size, such as 5x4. Test names must be unique, so a size may appear
// only once in kSizes.
INSTANTIATE_TEST_SUITE_P(OddAndEven, FftDescriptorSizes, ::testing::ValuesIn(kSizes),
                         [](const testing::TestParamInfo<Size>& info)
                         { return std::to_string(info.param.w) + "x" + std::to_string(info.param.h); });

TEST(FftDescriptor, PlaneNotAlignedForFftwGivesTheSameResult)
{
    const int w = 16;
    const int h = 12;
    const std::vector<float> input = RandomSamples(w * h, 6);
    std::vector<float> aligned = input;
    // One float past a 16-byte boundary of the vector's storage.
    std::vector<float> storage(input.size() + 4);
    float* shifted = storage.data() + 1;
    // If the vector's storage begins one float short of an aligned address, the first choice lands
    // exactly on it, and one more float moves off it again. The four spare floats leave room for
    // either offset.
    if (fftwf_alignment_of(shifted) == 0)
        shifted = storage.data() + 2;
    std::copy(input.begin(), input.end(), shifted);

    FftDescriptor descriptor(w, h);
    ScratchBuffer scratch;
    descriptor.Forward(aligned.data(), scratch);
    descriptor.Forward(shifted, scratch);
    // The spectra must match exactly, not just closely, so alignment may not change the
    // arithmetic.
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ(shifted[i], aligned[i]) << "spectrum sample " << i;
    descriptor.Backward(shifted, scratch);
    for (size_t i = 0; i < input.size(); ++i)
        EXPECT_NEAR(shifted[i], input[i], 1e-5) << "sample " << i;
}

TEST(FftDescriptor, ConcurrentTransformsOfOneSizeAgree)
{
    const int w = 48;
    const int h = 32;
    const std::vector<float> image = RandomSamples(w * h, 7);
    const std::vector<float> kernel = RandomSamples(w * h, 8);
    const std::vector<float> reference = ConvolveByFft(image, kernel, w, h);
    // All results exist before a thread starts, so the references the threads capture stay valid.
    // Each thread writes only its own element and just reads image and kernel, and the comparison
    // waits until all are joined.
    std::vector<std::vector<float>> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back(
            [&]
            {
                for (int repeat = 0; repeat < 20; ++repeat)
                    result = ConvolveByFft(image, kernel, w, h);
            });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, reference);
}

TEST(FftwPlanCache, KeepsOnlyTheRecentSizesAndHeldPlansStayUsable)
{
    // Starts from an empty cache so that plans left by other tests cannot affect the count.
    FftwPlanCache::Clear();
    std::shared_ptr<const FftwPlanPair> first = FftwPlanCache::Acquire(8, 8);
    // Together with the 8x8 plans this asks for four sizes more than the capacity, which pushes
    // the oldest one out.
    for (int i = 1; i <= halvo::fft::kPlanCacheCapacity + 3; ++i)
        FftwPlanCache::Acquire(8, 8 + i);
    EXPECT_EQ(FftwPlanCache::CachedCount(), halvo::fft::kPlanCacheCapacity);
    // The evicted size still transforms through the plans its holder kept.
    std::vector<float> samples = RandomSamples(64, 9);
    const std::vector<float> input = samples;
    // A real transform of 8 columns yields 8 / 2 + 1 = 5 complex values per row, for 8 rows. The
    // first of them is the plain sum of the samples, which is what the check below uses.
    std::vector<fftwf_complex> spectrum(8 * 5);
    fftwf_execute_dft_r2c(first->forward, samples.data(), spectrum.data());
    EXPECT_NEAR(spectrum[0][0], std::accumulate(input.begin(), input.end(), 0.0), 1e-4);
    // Asking again for a cached size returns the very same plans.
    EXPECT_EQ(FftwPlanCache::Acquire(8, 20).get(), FftwPlanCache::Acquire(8, 20).get());
}

TEST(FftDescriptor, OneScratchServesBlocksOfDifferentSizes)
{
    ScratchBuffer scratch;
    // The sizes both grow and shrink, so the scratch buffer has to serve a small block after a
    // large one and still enlarge itself for 48x40.
    for (const Size size : {Size{32, 32}, Size{8, 4}, Size{48, 40}, Size{16, 16}})
    {
        SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
        const std::vector<float> input = RandomSamples(size.w * size.h, 10);
        std::vector<float> samples = input;
        FftDescriptor descriptor(size.w, size.h);
        descriptor.Forward(samples.data(), scratch);
        descriptor.Backward(samples.data(), scratch);
        for (size_t i = 0; i < input.size(); ++i)
            ASSERT_NEAR(samples[i], input[i], 1e-5) << "sample " << i;
    }
    // The largest block needs 25 complex values in each of 40 rows, 8000 bytes at 8 bytes each.
    // The smaller block that follows must not have reduced the capacity.
    EXPECT_GE(scratch.Capacity(), size_t(48 / 2 + 1) * 40 * sizeof(fftwf_complex));
}

TEST(FriendlyTransformSide, GrowsToMultiplesOf16WithFactorsUpTo7)
{
    // Each side is raised to the next multiple of 16 whose prime factors are at most 7. 6064 is 16
    // times 379; 380 to 383 each contain a larger prime, so the answer is 16 times 384, or 6144.
    // 4032 is 16 times 252 and already fits, so it stays.
    const int cases[][2] = {{1, 16},
                            {16, 16},
                            {17, 32},
                            {176, 192} /* 16·11 */,
                            {208, 224} /* 16·13 */,
                            {4032, 4032},
                            {6032, 6048} /* 16·13·29 */,
                            {6064, 6144} /* 16·379 */};
    for (const auto& c : cases)
        EXPECT_EQ(halvo::fft::FriendlyTransformSide(c[0]), c[1]) << c[0];
    // The rect is 176 by 208 and grows to 192 by 224. Left and top stay in place, and only right
    // and bottom move.
    EXPECT_EQ(halvo::fft::FriendlyTransformRect(VlRect(-5, 3, 171, 211)), VlRect(-5, 3, 187, 227));
}

TEST(FftwPlanCache, EmptySizeIsAnError)
{
    // A zero or negative side must throw rather than return plans, so callers have to rule out
    // empty blocks first.
    EXPECT_ANY_THROW(FftwPlanCache::Acquire(0, 16));
    EXPECT_ANY_THROW(FftwPlanCache::Acquire(16, -1));
}
} // namespace
