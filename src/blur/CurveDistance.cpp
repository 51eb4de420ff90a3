/*
 * Measures how far a point lies from an outline of quadratic segments, with a sign telling inside
 * from outside. One pass over the outline counts ray crossings for the sign and finds a cheap
 * lower bound for the distance to a segment; a second pass measures the segments that could still
 * be nearest. Nearly straight segments go to a point-to-line routine, the others to a cubic solver
 * whose root is clamped to the segment. No state is kept between calls, so results depend on the
 * arguments alone.
 */
#include "blur/CurveDistance.h"

#include "image/VlRect.h"

#include <algorithm>
#include <cmath>

namespace
{
inline double Distance(const CurvePoint& a, const CurvePoint& b)
{
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// The Bernstein form with one factor u pulled out: at t = 0.5 it gives 0.25 p0 + 0.5 p1 + 0.25 p2.
inline CurvePoint Evaluate(const CurvePoint& p0, const CurvePoint& p1, const CurvePoint& p2, double t)
{
    const double u = 1.0 - t;
    return {(u * p0.x + 2.0 * t * p1.x) * u + t * t * p2.x, (u * p0.y + 2.0 * t * p1.y) * u + t * t * p2.y};
}

// Nearly collinear control points are handled as the straight line from start to end.
inline bool IsStraight(const CurvePoint& p0, const CurvePoint& p1, const CurvePoint& p2)
{
    // This is twice the signed area of the control triangle, so the limit below is in squared
    // coordinate units and a tiny segment counts as straight however bent it is.
    const double cross = (p2.x - p1.x) * (p0.y - p1.y) - (p0.x - p1.x) * (p2.y - p1.y);
    return std::fabs(cross) < 1e-5;
}

double DistanceToStraightSegment(const CurvePoint& p0, const CurvePoint& p2, const CurvePoint& q)
{
    const double dx = p2.x - p0.x;
    const double dy = p2.y - p0.y;
    const double ex = q.x - p0.x;
    const double ey = q.y - p0.y;
    // A negative projection puts q before the start, where p0 itself is the nearest point; the
    // next test does the same for p2.
    if (ex * dx + ey * dy < 0.0)
    {
        return std::sqrt(ex * ex + ey * ey);
    }
    if (dx * (q.x - p2.x) + dy * (q.y - p2.y) > 0.0)
    {
        return Distance(q, p2);
    }
    const double length = std::sqrt(dx * dx + dy * dy);
    double ux = 1.0;
    double uy = 0.0;
    if (length >= 0.001)
    {
        ux = dx / length;
        uy = dy / length;
    }
    // The cross product with the unit direction is the perpendicular distance: for p0 = (0, 0), p2
    // = (4, 0) and q = (1, 3) it is |0 * 1 - 1 * 3| = 3.
    return std::fabs(uy * ex - ux * ey);
}

// Crossings of the segment with the ray from q towards +x; both ends count.
int CountRayCrossings(const CurvePoint& p0, const CurvePoint& p1, const CurvePoint& p2, const CurvePoint& q)
{
    if (IsStraight(p0, p1, p2))
    {
        const double dy = p2.y - p0.y;
        // A horizontal line runs parallel to the ray and counts as no crossing, which also keeps
        // dy from being a zero divisor.
        if (std::fabs(dy) <= 1e-16)
        {
            return 0;
        }
        const double t = (q.y - p0.y) / dy;
        const double x = p0.x + (p2.x - p0.x) * t;
        return (t >= 0.0 && t <= 1.0 && x > q.x) ? 1 : 0;
    }
    double roots[2] = {0.0, 0.0};
    // The coefficients are those of B(t).y - q.y in falling powers of t, so the roots are where
    // the curve reaches the height of the ray.
    const int reported =
        SolveQuadratic(p0.y - 2.0 * p1.y + p2.y, 2.0 * (p1.y - p0.y), p0.y - q.y, roots[0], roots[1]);
    if (reported < 1)
    {
        return 0;
    }
    int crossings = 0;
    for (int k = 0; k < reported; ++k)
    {
        const double t = roots[k];
        // Roots off the segment or left of q are not on the ray. An arch may meet the ray twice,
        // which leaves the parity used for the sign unchanged.
        if (t >= 0.0 && t <= 1.0 && Evaluate(p0, p1, p2, t).x >= q.x)
        {
            ++crossings;
        }
    }
    return crossings;
}

inline double ClampUnit(double t)
{
    if (t < 0.0)
    {
        return 0.0;
    }
    if (t > 1.0)
    {
        return 1.0;
    }
    return t;
}

// Distance from q to the segment a-b, for the lower bound below.
inline double PlainSegmentDistance(const CurvePoint& a, const CurvePoint& b, const CurvePoint& q)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double lengthSquared = dx * dx + dy * dy;
    // A segment of zero length gets t = 0, so the distance to its single point is returned instead
    // of a division by zero.
    double t = lengthSquared > 0.0 ? ((q.x - a.x) * dx + (q.y - a.y) * dy) / lengthSquared : 0.0;
    t = ClampUnit(t);
    const double ex = a.x + t * dx - q.x;
    const double ey = a.y + t * dy - q.y;
    return std::sqrt(ex * ex + ey * ey);
}

// Distance from q to the triangle of a segment's control points, which holds the whole segment: a lower
// bound of the distance to the segment.
inline double ControlTriangleDistance(const CurvePoint& p0, const CurvePoint& p1, const CurvePoint& p2,
                                      const CurvePoint& q)
{
    const double c0 = (p1.x - p0.x) * (q.y - p0.y) - (p1.y - p0.y) * (q.x - p0.x);
    const double c1 = (p2.x - p1.x) * (q.y - p1.y) - (p2.y - p1.y) * (q.x - p1.x);
    const double c2 = (p0.x - p2.x) * (q.y - p2.y) - (p0.y - p2.y) * (q.x - p2.x);
    // Equal signs mean q is on the same side of all three edges. Both signs are accepted because
    // the control points may turn either way, and 0 remains a valid lower bound when q lies on an
    // edge.
    if ((c0 >= 0.0 && c1 >= 0.0 && c2 >= 0.0) || (c0 <= 0.0 && c1 <= 0.0 && c2 <= 0.0))
    {
        return 0.0;
    }
    return std::min(
        {PlainSegmentDistance(p0, p1, q), PlainSegmentDistance(p1, p2, q), PlainSegmentDistance(p2, p0, q)});
}
} // namespace

// The caller must keep |w| below 1: x has to be positive, since the series takes its square root
// and, in the upper half, divides by it. The three factors sum to 0, as the roots of a cubic
// without a square term must; at w = 0 they are about -1.366, 1 and 0.366.
void halvo::ThreeRootFactors(double R, double w, double factors[3])
{
    constexpr double h = 0.8660254037844386; // sqrt(3) / 2
    // This is 1 - |w|, the distance to the nearer end of the range. It is taken from R because a
    // small R has already lost digits in w = R + 1.
    const double x = w >= 0.0 ? -R : R + 2.0;
    if (x > 0.0001)
    {
        const double theta = std::acos(std::fabs(w)) / 6.0;
        const double s = std::sin(theta);
        const double c = std::cos(theta);
        if (w >= 0.0)
        {
            factors[0] = 0.25 / ((0.5 * s - h * c) * s);
            factors[1] = 0.25 / ((0.5 * s + h * c) * s);
            factors[2] = 0.25 / ((h - s) * (h + s));
        }
        else
        {
            factors[0] = 0.25 / ((h - c) * (h + c));
            factors[1] = 0.25 / ((h * s + 0.5 * c) * c);
            factors[2] = 0.25 / ((0.5 * c - h * s) * c);
        }
        return;
    }

    // With x at most 0.0001, the first dropped terms are of order x^4, or 1e-16, which is about
    // the precision of a double.
    constexpr double sqrt6 = 2.449489742783178;
    const double g = std::sqrt(x);
    const double x2 = x * x;
    const double x3 = x2 * x;
    if (w >= 0.0)
    {
        constexpr double a1 = 0.024691358024691357;
        constexpr double a2 = 0.0054869684499314125;
        constexpr double a3 = 0.0016257684296093074;
        constexpr double e0 = 0.027777777777777776;
        constexpr double e1 = 0.0045010288065843625;
        constexpr double e2 = 0.0011919391098917848;
        const double G = 1.0 / 3.0 + a1 * x + a2 * x2 + a3 * x3;
        // Towards R = 0 two of the roots grow like 1 / sqrt(x) with opposite signs while the third
        // factor stays near 1/3, so only H carries the division by g.
        const double H = sqrt6 * (1.0 - x * (e0 + e1 * x + e2 * x2)) / g;
        factors[0] = -(G + H) / 2.0;
        factors[1] = G;
        factors[2] = (H - G) / 2.0;
    }
    else
    {
        constexpr double b1 = 0.2222222222222222;
        constexpr double b2 = 0.0823045267489712;
        constexpr double b3 = 0.034141137021795456;
        constexpr double f0 = 0.05401234567901234;
        constexpr double f1 = 0.021454903978052126;
        constexpr double f2 = 0.009166579345120154;
        const double G = 1.0 + b1 * x + b2 * x2 + b3 * x3;
        // Towards R = -2 two roots merge: H shrinks with sqrt(x), leaving factors near -1, 1/2 and
        // 1/2.
        const double H = sqrt6 * g * (1.0 / 6.0 + x * (f0 + f1 * x + f2 * x2));
        factors[0] = -G;
        factors[1] = (G - H) / 2.0;
        factors[2] = (G + H) / 2.0;
    }
}

double DistanceToQuadraticSegment(const CurvePoint& p0, const CurvePoint& p1, const CurvePoint& p2,
                                  const CurvePoint& q)
{
    // Stationary points of |B(t) - q|^2: k3 t^3 + k2 t^2 + k1 t + k0 = 0.
    const double ax = p0.x - 2.0 * p1.x + p2.x;
    const double ay = p0.y - 2.0 * p1.y + p2.y;
    const double vx = p1.x - p0.x;
    const double vy = p1.y - p0.y;
    const double wx = p0.x - q.x;
    const double wy = p0.y - q.y;
    // With B(t) - q = a t^2 + 2 v t + w, these are the coefficients of (B(t) - q) · B'(t), half
    // the slope of the squared distance.
    const double k3 = 2.0 * (ax * ax + ay * ay);
    const double k2 = 6.0 * (ax * vx + ay * vy);
    const double k1 = 2.0 * (2.0 * (vx * vx + vy * vy) + (ax * wx + ay * wy));
    const double k0 = 2.0 * (vx * wx + vy * wy);

    // Depressed form u^3 + p u + q = 0 with t = u - shift; pd and qd are k3 times p and q.
    double pd = 0.0;
    double qd = 0.0;
    double shift = 0.0;
    // When k3 is too small to divide by, pd, qd and shift stay 0, which leads to the quadratic
    // branch below.
    if (std::fabs(k3) > 1e-16)
    {
        const double b = k2 / k3;
        pd = k1 - k2 * b / 3.0;
        qd = k0 - b * (k1 - 2.0 * k2 * b / 9.0) / 3.0;
        shift = b / 3.0;
    }
    if (std::fabs(qd) < 1e-16)
    {
        qd = 0.0;
    }
    if (std::fabs(pd) < 1e-16)
    {
        pd = 0.0;
    }

    double candidate = 0.0;
    if (qd == 0.0)
    {
        if (pd != 0.0)
        {
            // The cubic is now u (u^2 + p) = 0, and its root u = 0 is taken. For p0 = (0, 0), p1 =
            // (1, 2), p2 = (2, 0) and q = (1, 3), k3 = 32 and k2 = -48 give shift = -0.5, so t =
            // 0.5, the vertex (1, 1).
            candidate = -shift;
        }
        else
        {
            double root1 = 0.0;
            double root2 = 0.0;
            if (SolveQuadratic(k2, k1, k0, root1, root2) == 0)
            {
                return 0.0;
            }
            candidate = root1;
        }
    }
    else if (pd == 0.0)
    {
        // Here u^3 = -q. Dividing by k3 is possible because qd can be nonzero only if the branch
        // for |k3| > 1e-16 ran.
        candidate = -std::cbrt(qd / k3) - shift;
    }
    else
    {
        // The factor k3 cancels in this ratio, so r is q / p of the depressed form.
        const double r = qd / pd;
        const double R = 13.5 * (r * r) * (k3 / pd); // 27q^2 / (2p^3)
        const double m = -3.0 * r;                   // -3q / p
        const double w = R + 1.0;
        const double absW = std::fabs(w);
        // |w| below 1 means three real roots. The narrow band around 1 is kept out of both this
        // branch and the next, as their formulas lose precision there.
        if (absW < 0.9999999999998)
        {
            double factors[3];
            halvo::ThreeRootFactors(R, w, factors);
            const double roots[3] = {
                ClampUnit((m < 0.0 ? factors[2] : factors[0]) * m - shift),
                ClampUnit(factors[1] * m - shift),
                ClampUnit((m < 0.0 ? factors[0] : factors[2]) * m - shift),
            };
            // A stationary point can be a farthest point as well as a nearest one, and clamping
            // may move it, so the three are compared by actual distance. On a tie the earlier
            // entry stays.
            const double first = Distance(q, Evaluate(p0, p1, p2, roots[0]));
            const double middle = Distance(q, Evaluate(p0, p1, p2, roots[1]));
            const double last = Distance(q, Evaluate(p0, p1, p2, roots[2]));
            candidate = roots[0];
            double nearest = first;
            if (middle < first)
            {
                candidate = roots[1];
                nearest = middle;
            }
            if (last < nearest)
            {
                candidate = roots[2];
            }
        }
        else if (absW > 1.0000000000002)
        {
            // The product (absW - 1) * (absW + 1) keeps digits that absW * absW - 1 would lose
            // close to 1.
            const double eta = std::log(absW + std::sqrt((absW - 1.0) * (absW + 1.0))) / 6.0; // acosh|w| / 6
            const double coshEta = std::cosh(eta);
            const double coshSquared = coshEta * coshEta;
            // The one real root. For p = 3 and q = -4, R = 8, w = 9 and m = 4; eta is about 0.481,
            // coshSquared 1.25, and u = 4 * 0.25 / 1 = 1, which solves 1 + 3 - 4 = 0. Since
            // coshSquared is at least 1, neither divisor can reach 0.
            const double u = w > 0.0 ? m * 0.25 / (coshSquared - 0.25) : m * 0.25 / (0.75 - coshSquared);
            candidate = u - shift;
        }
        else
        {
            candidate = (w > 0.0 ? -m / 2.0 : -m) - shift;
        }
    }

    // The segment's ends win over the stationary point when nearer.
    double t = ClampUnit(candidate);
    const double atCandidate = Distance(q, Evaluate(p0, p1, p2, t));
    if (atCandidate > Distance(q, p0))
    {
        t = 0.0;
    }
    if (atCandidate > Distance(q, p2))
    {
        t = 1.0;
    }
    return Distance(q, Evaluate(p0, p1, p2, t));
}

double DistanceToCurveList(const QuadraticBezierConnectedCurveList& outline, const CurvePoint& q)
{
    // The closed form is the costly part, so a segment is measured only when the triangle of its control
    // points (which holds the whole segment) lies nearer than the best distance so far. The nearest
    // triangle is measured first. Skipping cannot change the result: every closed-form distance is that of
    // a point of the segment, never less than the triangle's. Nearly uniform segments, whose closed form
    // may answer 0, are always measured.
    constexpr size_t maxPruned = 32;
    const std::vector<QuadraticBezierConnectedCurve>& curves = outline.Curves();
    double hullDistance[maxPruned];
    // The bounds live in a fixed array on the stack, so a longer outline gives up pruning and
    // measures its curves one by one.
    const bool prune = curves.size() <= maxPruned;
    size_t first = 0;
    int crossings = 0;
    for (size_t i = 0; i < curves.size(); ++i)
    {
        const QuadraticBezierConnectedCurve& curve = curves[i];
        if (curve.size() < 3)
        {
            if (prune)
            {
                // A curve with too few points adds neither crossing nor distance, but its entry
                // must still be set because the comparisons below read it.
                hullDistance[i] = 0.0;
            }
            continue;
        }
        const CurvePoint& p0 = curve[0];
        const CurvePoint& p1 = curve[1];
        const CurvePoint& p2 = curve[2];
        // Crossings are counted here, before any skipping, because the sign needs the parity over
        // the whole outline.
        crossings += CountRayCrossings(p0, p1, p2, q);
        if (prune)
        {
            const double ax = p0.x - 2.0 * p1.x + p2.x;
            const double ay = p0.y - 2.0 * p1.y + p2.y;
            // This limit is above the solver's own 1e-16 for the same quantity, so segments that
            // reach its quadratic branch through a tiny k3 get bound 0 and are measured.
            const bool nearlyUniform = 2.0 * (ax * ax + ay * ay) <= 1e-15;
            hullDistance[i] = nearlyUniform ? 0.0 : ControlTriangleDistance(p0, p1, p2, q);
            if (hullDistance[i] < hullDistance[first])
            {
                first = i;
            }
        }
    }

    // An outline with nothing to measure returns -1e11, that is, far outside.
    double best = 1e11;
    auto measure = [&](size_t i)
    {
        const QuadraticBezierConnectedCurve& curve = curves[i];
        if (curve.size() < 3)
        {
            return;
        }
        const CurvePoint& p0 = curve[0];
        const CurvePoint& p1 = curve[1];
        const CurvePoint& p2 = curve[2];
        // The same straightness test decides the crossing count, so sign and distance treat a
        // segment as the same shape.
        const double distance = IsStraight(p0, p1, p2) ? DistanceToStraightSegment(p0, p2, q)
                                                       : DistanceToQuadraticSegment(p0, p1, p2, q);
        best = std::min(best, distance);
    };
    if (prune && !curves.empty())
    {
        measure(first);
        // The best distance shrinks along the way, tightening the test. With bounds 1, 3 and 2 and
        // a first measurement of 2.5, the second segment is skipped and the third is measured.
        for (size_t i = 0; i < curves.size(); ++i)
        {
            // The margin keeps rounding in the triangle distance from ever skipping a nearer segment.
            if (i != first && hullDistance[i] <= best * (1.0 + 1e-9) + 1e-9)
            {
                measure(i);
            }
        }
    }
    else
    {
        for (size_t i = 0; i < curves.size(); ++i)
        {
            measure(i);
        }
    }
    return (crossings % 2 == 1) ? best : -best;
}
