#include "blur/RecursiveGaussianBlur.h"

#include "image/ImageOperations.h"

#include "image/ProgressUpdateSink.h"
#include "render/AbortTester.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Columns filtered side by side: a block of 8 floats is read and written per row, so the column
// pass walks the plane row by row instead of striding down one column at a time.
constexpr int kColumnLanes = 8;

struct RecursiveCoefficients
{
    double b0;
    double b1;
    double b2;
    double b3;
    double B;
};

RecursiveCoefficients ComputeCoefficients(double sigma)
{
    const double q =
        (sigma >= 2.5) ? 0.98711 * sigma - 0.96330 : 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * sigma);
    const double q2 = q * q;
    const double q3 = q2 * q;
    RecursiveCoefficients c;
    c.b0 = 1.57825 + 2.44413 * q + 1.4281 * q2 + 0.422205 * q3;
    c.b1 = 2.44413 * q + 2.85619 * q2 + 1.26661 * q3;
    c.b2 = -1.4281 * q2 - 1.26661 * q3;
    c.b3 = 0.422205 * q3;
    c.B = 1.0 - (c.b1 + c.b2 + c.b3) / c.b0;
    return c;
}

// Samples added before and after each line: long enough for the recursion to settle on the edge value
// when lines are extended by their edge samples, a short run-out into zeros otherwise.
int ExtensionLength(double sigma, bool edgeFlag)
{
    return edgeFlag ? std::max(10, int(std::floor(6.0 * sigma + 0.5)))
                    : std::max(3, int(std::floor(3.0 * sigma + 0.5)));
}

// Runs the forward and the backward recursion over Lanes interleaved lines: x[n * Lanes + l] is entry n
// of line l, holding g leading extension samples, the line's length samples and g trailing ones. The
// result is left in y[g .. g + length - 1]. The backward recursion starts from the forward pass's last
// three values, so it runs in from the settled tail of the trailing extension.
template <int Lanes>
void FilterLanes(double* x, double* y, int length, int g, const RecursiveCoefficients& k)
{
    const int end = length + 2 * g;
    for (int n = g; n < end; ++n)
    {
        double* xn = x + n * Lanes;
        for (int l = 0; l < Lanes; ++l)
            xn[l] = k.B * xn[l] +
                    (k.b1 * xn[l - Lanes] + k.b2 * xn[l - 2 * Lanes] + k.b3 * xn[l - 3 * Lanes]) / k.b0;
    }
    for (int n = end - 3; n < end; ++n)
        for (int l = 0; l < Lanes; ++l)
            y[n * Lanes + l] = x[n * Lanes + l];
    for (int n = end - 4; n >= g; --n)
    {
        double* yn = y + n * Lanes;
        const double* xn = x + n * Lanes;
        for (int l = 0; l < Lanes; ++l)
            yn[l] = k.B * xn[l] +
                    (k.b1 * yn[l + Lanes] + k.b2 * yn[l + 2 * Lanes] + k.b3 * yn[l + 3 * Lanes]) / k.b0;
    }
}

void ReportProgress(ProgressUpdateSink* sink, double value)
{
    if (sink)
        sink->Update(value);
}

void RecursiveBlur(SingleChannelImage<float>& plane, double sigma, const AbortTester& abortTester,
                   bool edgeFlag, ProgressUpdateSink* progressSink, double from, double to)
{
    const VlRect rect = plane.Rect();
    const int width = rect.Width();
    const int height = rect.Height();
    if (width < 4 || height < 4)
        return;

    const RecursiveCoefficients k = ComputeCoefficients(sigma);
    const int g = ExtensionLength(sigma, edgeFlag);
    const size_t entries = size_t(std::max(width, height)) + 2 * size_t(g);
    std::vector<double> x(entries * kColumnLanes, 0.0);
    std::vector<double> y(entries * kColumnLanes, 0.0);
    const double mid = (from + to) / 2.0;

    for (int row = 0; row < height; ++row)
    {
        ReportProgress(progressSink, from + (double(row) / height) * (mid - from));
        abortTester.CheckAbort();
        float* samples = plane.SampleAddress(rect.left, rect.top + row);
        const double first = edgeFlag ? samples[0] : 0.0;
        const double last = edgeFlag ? samples[width - 1] : 0.0;
        std::fill(x.begin(), x.begin() + g, first);
        for (int i = 0; i < width; ++i)
            x[size_t(g + i)] = samples[i];
        std::fill(x.begin() + g + width, x.begin() + 2 * g + width, last);
        FilterLanes<1>(x.data(), y.data(), width, g, k);
        for (int i = 0; i < width; ++i)
            samples[i] = float(y[size_t(g + i)]);
    }

    const ptrdiff_t rowStep = ptrdiff_t(plane.rowStep);
    float* const top = plane.SampleAddress(rect.left, rect.top);
    for (int column = 0; column < width;)
    {
        const int lanes = (width - column >= kColumnLanes) ? kColumnLanes : 1;
        for (int l = 0; l < lanes; ++l)
        {
            ReportProgress(progressSink, mid + (double(column + l) / width) * (to - mid));
            abortTester.CheckAbort();
        }
        float* const samples = top + column;
        for (int l = 0; l < lanes; ++l)
        {
            const double first = edgeFlag ? samples[l] : 0.0;
            const double last = edgeFlag ? samples[(height - 1) * rowStep + l] : 0.0;
            for (int n = 0; n < g; ++n)
            {
                x[size_t(n) * lanes + l] = first;
                x[size_t(g + height + n) * lanes + l] = last;
            }
        }
        for (int i = 0; i < height; ++i)
        {
            const float* in = samples + i * rowStep;
            double* out = x.data() + size_t(g + i) * lanes;
            for (int l = 0; l < lanes; ++l)
                out[l] = in[l];
        }
        if (lanes == kColumnLanes)
            FilterLanes<kColumnLanes>(x.data(), y.data(), height, g, k);
        else
            FilterLanes<1>(x.data(), y.data(), height, g, k);
        for (int i = 0; i < height; ++i)
        {
            float* out = samples + i * rowStep;
            const double* in = y.data() + size_t(g + i) * lanes;
            for (int l = 0; l < lanes; ++l)
                out[l] = float(in[l]);
        }
        column += lanes;
    }
}
} // namespace

void SmallGaussianBlur(double sigma, VlResult& result, SingleChannelImage<float>& plane,
                       const AbortTester& abortTester, bool edgeFlag, ProgressUpdateSink* progressSink,
                       double from, double to)
{
    result = VlResult(0);
    const VlRect rect = plane.Rect();
    if (rect.IsEmpty())
        return;
    const int width = rect.Width();
    const int height = rect.Height();

    // The plane grown by two samples on every side, so the 25 taps never leave it.
    const VlRect grownRect = rect.Inflated(2);
    SingleChannelImage<float> grown(ImageFormat::Plane(), grownRect);
    if (edgeFlag)
    {
        // Reflection with period 2w - 1: the first column is repeated on the left, the last is not
        // repeated on the right; rows likewise.
        const auto reflect = [](int offset, int size)
        {
            const int u = PositiveModulo(offset, 2 * size - 1);
            return u < size ? u : 2 * size - 2 - u;
        };
        std::vector<int> sourceColumn(size_t(grownRect.Width()));
        for (int i = 0; i < grownRect.Width(); ++i)
            sourceColumn[size_t(i)] = reflect(grownRect.left + i - rect.left, width);
        for (int ty = grownRect.top; ty < grownRect.bottom; ++ty)
        {
            const float* in = plane.SampleAddress(rect.left, rect.top + reflect(ty - rect.top, height));
            float* out = grown.SampleAddress(grownRect.left, ty);
            for (int i = 0; i < grownRect.Width(); ++i)
                out[i] = in[sourceColumn[size_t(i)]];
        }
    }
    else
    {
        FillPlane(grown, 0.0f, grownRect);
        CopyPlaneOverlap(grown, plane);
    }

    const double k = 1.0 / (2.0 * sigma * sigma);
    double weights[5][5];
    double sum = 0.0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
        {
            weights[dy + 2][dx + 2] = std::exp(-k * double(dx * dx + dy * dy));
            sum += weights[dy + 2][dx + 2];
        }
    for (auto& row : weights)
        for (double& weight : row)
            weight /= sum;

    const ptrdiff_t grownStep = ptrdiff_t(grown.rowStep);
    const ptrdiff_t rowStep = ptrdiff_t(plane.rowStep);
    const double total = double(width) * double(height);
    for (int column = 0; column < width; ++column)
    {
        if (abortTester.IsAborted())
        {
            result = VlResult(1);
            return;
        }
        // Tap (0, 0) of the output pixel (column, row) is the grown plane's sample (column + 2, row + 2).
        const float* taps = grown.SampleAddress(grownRect.left, grownRect.top) + column;
        float* out = plane.SampleAddress(rect.left, rect.top) + column;
        for (int row = 0; row < height; ++row)
        {
            double value = 0.0;
            const float* window = taps + row * grownStep;
            for (int dy = 0; dy < 5; ++dy)
                for (int dx = 0; dx < 5; ++dx)
                    value += weights[dy][dx] * window[dy * grownStep + dx];
            out[row * rowStep] = float(value);
        }
        ReportProgress(progressSink, from + (double(column + 1) * height / total) * (to - from));
    }
}

void RecursiveGaussianBlur(VlResult& result, SingleChannelImage<float>& plane, double sigma,
                           const AbortTester& abortTester, bool edgeFlag, ProgressUpdateSink* progressSink,
                           double from, double to)
{
    result = VlResult(0);
    // A non-finite width has no sensible blur and would overflow the extension length.
    if (!std::isfinite(sigma) || sigma < 0.01)
        return;
    if (sigma < 0.5)
    {
        SmallGaussianBlur(sigma, result, plane, abortTester, edgeFlag, progressSink, from, to);
        return;
    }
    RecursiveBlur(plane, sigma, abortTester, edgeFlag, progressSink, from, to);
}
