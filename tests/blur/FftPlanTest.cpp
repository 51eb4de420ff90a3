/*
 * Checks convolution through FftPlan against answers worked out without it, and two half-spectrum
 * routes against the PERM route. In the first group a kernel is laid out in wrap-around order over
 * a block, both planes are transformed in place, multiplied and transformed back, and the samples
 * are compared with a constant, the kernel itself, a shifted image or a direct sum. The later
 * group feeds the same random planes through all the routes and demands equal samples. The
 * remaining tests pin down the plan's state through Create, SelectBlock and Free, and the inputs
 * it must refuse with a RenderException.
 */
#include "blur/FftPlan.h"
#include "TestPlanes.h"
#include "blur/MultiplyPermSpectra.h"
#include "render/RenderException.h"

#include <gtest/gtest.h>

#include <random>

using blurtest::At;
using blurtest::MakePlane;

namespace
{
using PlanePtr = std::shared_ptr<SingleChannelImage<float>>;

// A kernel of half-extent `reach` in wrap-around layout over a block: offset (dx, dy) sits at column
// dx mod w and row dy mod h.
PlanePtr WrapKernel(const VlRect& block, int reach, const std::function<float(int, int)>& value)
{
    auto kernel = MakePlane(block, 0.0f);
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
        {
            // Adding the width first keeps the remainder non-negative, since % keeps the sign of
            // its left operand: dx = -3 in a block 16 wide gives column 13. This holds only while
            // reach does not exceed the side.
            const int x = block.left + (dx + block.Width()) % block.Width();
            const int y = block.top + (dy + block.Height()) % block.Height();
            *kernel->SampleAddress(x, y) = value(dx, dy);
        }
    return kernel;
}

// Both planes are overwritten: image ends up with the result and kernel with its own spectrum, so
// a caller that needs either input again must pass a copy.
void Convolve(FftPlan& plan, SingleChannelImage<float>& image, SingleChannelImage<float>& kernel)
{
    plan.Forward(kernel);
    plan.Forward(image);
    MultiplyPermSpectra(image, kernel, image);
    plan.Backward(image);
}

float Noise(int x, int y)
{
    // Depends on the coordinates alone, so an expected value can be recomputed after the plane has
    // been overwritten. At negative coordinates the remainder can be negative, so values lie
    // between -1 and 1 rather than from 0.
    return float(((x * 73 + y * 151) ^ (x * y)) % 97) / 97.0f;
}

struct BlockCase
{
    VlRect block;
    // The kernel spans 2 * reach + 1 samples, which must fit both sides of the block or WrapKernel
    // would write two offsets to one sample. The 12 by 7 block with reach 1 needs 3.
    int reach;
};

// Even and odd sides, blocks away from the origin and one at negative coordinates.
const BlockCase kBlocks[] = {{VlRect(0, 0, 16, 16), 3},
                             {VlRect(5, 7, 20, 20), 2},
                             {VlRect(-8, -3, 9, 14), 4},
                             {VlRect(0, 0, 12, 7), 1},
                             {VlRect(100, 50, 132, 98), 6}};

class FftPlanBlocks : public ::testing::TestWithParam<BlockCase>
{
};

TEST_P(FftPlanBlocks, ConstantPlaneStaysConstant)
{
    const auto [block, reach] = GetParam();
    // The mask gives 0 to 3 even for a negative operand (dx = 0, dy = -1: -3 & 3 is 1, weight 2),
    // so weights run from 1 to 4 and the sum divided by below cannot be zero.
    auto kernel =
        WrapKernel(block, reach, [](int dx, int dy) { return 1.0f + float((dx * dx + 3 * dy) & 3); });
    float sum = 0;
    for (int y = block.top; y < block.bottom; ++y)
        for (int x = block.left; x < block.right; ++x)
            sum += At(*kernel, x, y);
    // With weights that add up to 1, a constant plane must come back unchanged, which also shows
    // that the forward and backward pair leaves no factor of width times height behind.
    auto normalised = MakePlane(block, [&](int x, int y) { return At(*kernel, x, y) / sum; });
    auto image = MakePlane(block, 0.6f);
    FftPlan plan;
    plan.Create(block, block, QPoint(reach, reach));
    Convolve(plan, *image, *normalised);
    for (int y = block.top; y < block.bottom; ++y)
        for (int x = block.left; x < block.right; ++x)
            ASSERT_NEAR(At(*image, x, y), 0.6f, 1e-6) << x << "," << y;
}

TEST_P(FftPlanBlocks, ImpulseReproducesTheKernel)
{
    const auto [block, reach] = GetParam();
    // From the middle of the block the kernel's footprint stays clear of the edges, so the
    // expected values need no wrap-around.
    const int cx = block.left + block.Width() / 2;
    const int cy = block.top + block.Height() / 2;
    // Turning the kernel by 180 degrees flips the sign, and swapping the axes changes the value:
    // (1, -2) gives 0.08, (-1, 2) gives -0.08 and (-2, 1) gives -0.19. A mirrored or transposed
    // result therefore fails.
    auto kernelValue = [](int dx, int dy) { return float(dx * 10 + dy) / 100.0f; };
    auto kernel = WrapKernel(block, reach, kernelValue);
    auto image = MakePlane(block, [&](int x, int y) { return x == cx && y == cy ? 1.0f : 0.0f; });
    FftPlan plan;
    plan.Create(block, block, QPoint(reach, reach));
    Convolve(plan, *image, *kernel);
    for (int y = block.top; y < block.bottom; ++y)
        for (int x = block.left; x < block.right; ++x)
        {
            const int dx = x - cx;
            const int dy = y - cy;
            const float expected =
                (std::abs(dx) <= reach && std::abs(dy) <= reach) ? kernelValue(dx, dy) : 0.0f;
            ASSERT_NEAR(At(*image, x, y), expected, 1e-6) << x << "," << y;
        }
}

TEST_P(FftPlanBlocks, ShiftedImpulseKernelShiftsTheImage)
{
    const auto [block, reach] = GetParam();
    // Each shift stays within reach, as WrapKernel visits no offset beyond it; a larger one would
    // leave the kernel all zero.
    const int shifts[][2] = {{reach, 0}, {0, -reach}, {-1, reach}};
    for (const auto& shift : shifts)
    {
        SCOPED_TRACE(testing::Message() << "shift " << shift[0] << "," << shift[1]);
        auto kernel = WrapKernel(
            block, reach, [&](int dx, int dy) { return dx == shift[0] && dy == shift[1] ? 1.0f : 0.0f; });
        auto image = MakePlane(block, Noise);
        FftPlan plan;
        plan.Create(block, block, QPoint(reach, reach));
        Convolve(plan, *image, *kernel);
        // Circular: what is shifted out of one edge comes back in at the other.
        for (int y = block.top; y < block.bottom; ++y)
            for (int x = block.left; x < block.right; ++x)
            {
                // The sample at x came from x - shift, wrapped into the block. With columns 5 to
                // 19 and a shift of 2, x = 5 gives -2 modulo 15 = 13, hence column 18.
                const int sx = block.left + PositiveModulo(x - shift[0] - block.left, block.Width());
                const int sy = block.top + PositiveModulo(y - shift[1] - block.top, block.Height());
                ASSERT_NEAR(At(*image, x, y), Noise(sx, sy), 1e-6) << x << "," << y;
            }
    }
}

TEST_P(FftPlanBlocks, AgreesWithDirectConvolutionInsideTheMargin)
{
    const auto [block, reach] = GetParam();
    std::mt19937 random(11);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    std::vector<float> taps;
    for (int i = 0; i < (2 * reach + 1) * (2 * reach + 1); ++i)
        taps.push_back(uniform(random));
    // Taps are stored row by row from offset (-r, -r): for r = 1, (-1, -1) is index 0, (0, 0) is 4
    // and (1, 1) is 8. The copy into r is there because C++17 lambdas cannot capture a structured
    // binding by name.
    auto tap = [&taps, r = reach](int dx, int dy) { return taps[size_t((dy + r) * (2 * r + 1) + dx + r)]; };
    auto kernel = WrapKernel(block, reach, tap);
    auto image = MakePlane(block, Noise);
    FftPlan plan;
    // Only in the block shrunk by reach does every x - dx and y - dy stay inside it, so the
    // circular result equals a plain convolution there.
    const VlRect valid = block.Inflated(-reach);
    plan.Create(block, valid, QPoint(reach, reach));
    Convolve(plan, *image, *kernel);
    // Sums of up to 169 products: the single-precision transform stays within 1e-6 of the sum of their
    // magnitudes (a few units in the last place).
    for (int y = valid.top; y < valid.bottom; ++y)
        for (int x = valid.left; x < valid.right; ++x)
        {
            double expected = 0.0;
            double magnitude = 0.0;
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx)
                {
                    const double product = double(tap(dx, dy)) * Noise(x - dx, y - dy);
                    expected += product;
                    // Noise may be negative, so products can cancel; the tolerance has to follow
                    // the size of the terms, not that of their sum.
                    magnitude += std::abs(product);
                }
            ASSERT_NEAR(At(*image, x, y), expected, 1e-6 * magnitude + 1e-7) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Blocks, FftPlanBlocks, ::testing::ValuesIn(kBlocks));

TEST(FftPlan, CreateKeepsTheRectanglesAndSelectBlockClamps)
{
    FftPlan plan;
    EXPECT_EQ(plan.currentBlock, -1);
    EXPECT_TRUE(plan.blocks.empty());
    // The second rectangle is inset by 6 vertically while the margin is 5, so the check of
    // blocks[0] below shows that it is taken as passed and not derived from the margin.
    plan.Create(VlRect(-16, 0, 16, 32), VlRect(-10, 6, 10, 26), QPoint(6, 5));
    EXPECT_EQ(plan.GetRect(), VlRect(-16, 0, 16, 32));
    EXPECT_EQ(plan.marginX, 6);
    EXPECT_EQ(plan.marginY, 5);
    EXPECT_EQ(plan.currentBlock, -1);
    ASSERT_EQ(plan.blocks.size(), 1u);
    EXPECT_EQ(plan.blocks[0], VlRect(-10, 6, 10, 26));
    // With one block the last valid index is 0, so 7 is clamped to it.
    plan.SelectBlock(7);
    EXPECT_EQ(plan.currentBlock, 0);
    plan.SelectBlock(0);
    EXPECT_EQ(plan.currentBlock, 0);

    // Create on a plan already in use replaces its block instead of appending a second one.
    plan.Create(VlRect(0, 0, 8, 8), VlRect(1, 1, 7, 7), QPoint(1, 1));
    ASSERT_EQ(plan.blocks.size(), 1u);
    EXPECT_EQ(plan.blocks[0], VlRect(1, 1, 7, 7));

    plan.Free();
    EXPECT_TRUE(plan.blocks.empty());
    EXPECT_EQ(plan.GetRect(), VlRect());
    EXPECT_EQ(plan.currentBlock, -1);
}

TEST(FftPlan, RefusesPlanesThatDoNotFitTheBlock)
{
    FftPlan plan;
    plan.Create(VlRect(0, 0, 16, 16), VlRect(0, 0, 16, 16), QPoint(0, 0));
    auto small = MakePlane(VlRect(0, 0, 16, 15), 1.0f);
    EXPECT_THROW(plan.Forward(*small), RenderException);
    // A view into a wider plane has the right size but padded rows.
    auto wide = MakePlane(VlRect(0, 0, 32, 16), 1.0f);
    SingleChannelImage<float> view(*wide, VlRect(0, 0, 16, 16));
    EXPECT_THROW(plan.Backward(view), RenderException);
    // A freed plan holds no transform.
    auto fitting = MakePlane(VlRect(0, 0, 16, 16), 1.0f);
    plan.Free();
    EXPECT_THROW(plan.Forward(*fitting), RenderException);
    // The refusal must come before any sample is written. The transform of a constant plane is
    // zero away from its first coefficient, so a transform run in place would have changed this
    // sample.
    EXPECT_EQ(At(*fitting, 3, 3), 1.0f);
}

TEST(FftPlan, EmptyBlockIsAnError)
{
    FftPlan plan;
    EXPECT_THROW(plan.Create(VlRect(0, 0, 0, 16), VlRect(), QPoint(0, 0)), RenderException);
}
} // namespace

namespace
{
struct HalfPathCase
{
    int w;
    int h;
    bool alignedPlanes;
};

// Odd and even sides, single rows and columns (where PERM's real columns and rows are all there is),
// and planes off FFTW's alignment, which go through a copy.
const HalfPathCase kHalfPathCases[] = {{1, 1, true},   {1, 7, true},    {8, 1, true},  {7, 1, true},
                                       {2, 5, true},   {16, 16, true},  {15, 9, true}, {12, 7, true},
                                       {33, 18, true}, {20, 20, false}, {9, 13, false}};

class FftHalfSpectrumPath : public ::testing::TestWithParam<HalfPathCase>
{
};

// A plane over caller memory, shifted off FFTW's 16-byte alignment when asked.
std::unique_ptr<SingleChannelImage<float>> PlaneOver(std::vector<float>& storage, const VlRect& rect,
                                                     bool aligned, const SingleChannelImage<float>& values)
{
    // The 8 spare floats leave room for moving the start: 16-byte alignment is at most 3 floats
    // away, and leaving it takes one step. The plane points into storage, which must outlive it
    // and not be resized.
    storage.assign(size_t(rect.Width()) * size_t(rect.Height()) + 8, 0.0f);
    float* start = storage.data();
    while ((fftwf_alignment_of(start) == 0) != aligned)
        ++start;
    // The stride is exactly one row of floats, because the plan refuses planes with padded rows.
    auto plane = std::make_unique<SingleChannelImage<float>>(ImageFormat::Plane(), start,
                                                             rect.Width() * int(sizeof(float)), rect);
    CopyPlaneOverlap(*plane, values);
    return plane;
}
} // namespace

// The convolution in FFTW's half layout hands the backward transform exactly the values the PERM path
// unpacks, so both give the same samples, bit for bit.
TEST_P(FftHalfSpectrumPath, GivesTheNumbersOfThePermPath)
{
    const auto [w, h, alignedPlanes] = GetParam();
    const VlRect block(3, -2, 3 + w, -2 + h);
    // Seeding from the size gives each case its own numbers, the same in every run: 16 by 16 uses
    // 2112.
    std::mt19937 random(unsigned(w * 131 + h));
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    auto image = MakePlane(block, [&](int, int) { return sample(random); });
    auto kernel = MakePlane(block, [&](int, int) { return sample(random); });
    FftPlan plan;
    plan.Create(block, block, QPoint(0, 0));

    // Convolve overwrites both of its planes, so the PERM route works on copies and the originals
    // remain as input for the other two.
    auto permImage = MakePlane(block, [&](int x, int y) { return At(*image, x, y); });
    auto permKernel = MakePlane(block, [&](int x, int y) { return At(*kernel, x, y); });
    Convolve(plan, *permImage, *permKernel);

    std::vector<float> imageMemory;
    std::vector<float> kernelMemory;
    auto halfImage = PlaneOver(imageMemory, block, alignedPlanes, *image);
    auto halfKernel = PlaneOver(kernelMemory, block, alignedPlanes, *kernel);
    ScratchBuffer kernelSpectrumMemory;
    ScratchBuffer spectrumMemory;
    // The spectra lie in separate scratch buffers because both are needed at once, and the
    // kernel's is used again for the mixed product below, so nothing may write to it in between.
    const fftwf_complex* kernelSpectrum = plan.ForwardSpectrum(*halfKernel, kernelSpectrumMemory);
    fftwf_complex* spectrum = plan.ForwardSpectrum(*halfImage, spectrumMemory);
    // FFTW's transforms are unnormalised: forward and back multiply the samples by w * h. The
    // scale undoes this during the multiplication, which here writes over the image's spectrum.
    halvo::fft::MultiplyHalfSpectra(spectrum, kernelSpectrum, spectrum, w, h, plan.BackwardScale());
    plan.BackwardSpectrum(spectrum, *halfImage);

    // One spectrum kept in PERM (as the level-blend blur keeps its sources) times a half-layout kernel.
    auto mixedImage = MakePlane(block, [&](int x, int y) { return At(*image, x, y); });
    plan.Forward(*mixedImage);
    ScratchBuffer productMemory;
    // A real plane's spectrum is symmetric, so the half layout keeps w / 2 + 1 columns in each of
    // h rows: 17 * 18 = 306 complex values for 33 by 18.
    auto* product = static_cast<fftwf_complex*>(
        productMemory.Reserve(size_t(w / 2 + 1) * size_t(h) * sizeof(fftwf_complex)));
    halvo::fft::MultiplyPermByHalfSpectrum(mixedImage->Samples(), kernelSpectrum, product, w, h,
                                           plan.BackwardScale());
    plan.BackwardSpectrum(product, *mixedImage);

    for (int y = block.top; y < block.bottom; ++y)
        for (int x = block.left; x < block.right; ++x)
        {
            ASSERT_EQ(At(*halfImage, x, y), At(*permImage, x, y)) << x << "," << y;
            ASSERT_EQ(At(*mixedImage, x, y), At(*permImage, x, y)) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FftHalfSpectrumPath, ::testing::ValuesIn(kHalfPathCases),
                         [](const testing::TestParamInfo<HalfPathCase>& info)
                         {
                             // GoogleTest requires unique names made of letters, digits and
                             // underscores, so two cases may not share both size and alignment.
                             // The last but one becomes 20x20Unaligned.
                             return std::to_string(info.param.w) + "x" + std::to_string(info.param.h) +
                                    (info.param.alignedPlanes ? "" : "Unaligned");
                         });

TEST(FftPlan, HalfSpectrumPathRefusesWhatItCannotRun)
{
    const VlRect block(0, 0, 8, 6);
    FftPlan plan;
    auto plane = MakePlane(block, 1.0f);
    ScratchBuffer memory;
    // Before Create there is neither a transform to run nor a block size to derive a scale from,
    // so both calls must throw.
    EXPECT_THROW(plan.ForwardSpectrum(*plane, memory), RenderException);
    EXPECT_THROW(plan.BackwardScale(), RenderException);
    plan.Create(block, block, QPoint(1, 1));
    // The scale is one over the number of samples, 8 * 6 = 48.
    EXPECT_FLOAT_EQ(plan.BackwardScale(), 1.0f / 48.0f);
    auto wrongSize = MakePlane(VlRect(0, 0, 8, 5), 1.0f);
    EXPECT_THROW(plan.ForwardSpectrum(*wrongSize, memory), RenderException);
    fftwf_complex* spectrum = plan.ForwardSpectrum(*plane, memory);
    // FFTW's plans run only on memory aligned like the arrays they were made for.
    auto* shifted = reinterpret_cast<fftwf_complex*>(reinterpret_cast<float*>(spectrum) + 1);
    // The plane fits and the plan is ready, so only the pointer can cause the refusal: one float
    // further on is 4 bytes off the alignment.
    EXPECT_THROW(plan.BackwardSpectrum(shifted, *plane), RenderException);
    EXPECT_THROW(plan.BackwardSpectrum(nullptr, *plane), RenderException);
}
