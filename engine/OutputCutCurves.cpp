/*
 * Turns the set frequency of an output cut into filter values. Both public functions go through
 * lookUp, which keeps no state; results that are ratios are multiplied by the frequency, while the
 * lo cut's second corner and Q are used as read.
 */
#include "engine/OutputCutCurves.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int numKnots = 12;

constexpr double hiCutKnots[numKnots] = { 1000, 2000, 3000, 4500, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 19500 };
constexpr double hiCutFirstRatio[numKnots] = { 0.491, 0.5015, 0.4993, 0.4978, 0.4995, 0.5151, 0.5435, 0.5876, 0.6419, 0.7194, 0.768, 0.8595 };
constexpr double hiCutSecondRatio[numKnots] = { 1.982, 1.8455, 1.8537, 1.8636, 1.8733, 1.781, 1.635, 1.471, 1.27, 1.13, 1.08, 1.108 };

constexpr double loCutKnots[numKnots] = { 30, 50, 80, 100, 150, 200, 300, 500, 1000, 2000, 5000, 10000 };
constexpr double loCutFirstRatio[numKnots] = { 2.715, 2.486, 2.546, 2.502, 2.346, 2.312, 2.254, 2.413, 2.356, 2.27, 2.003, 1.588 };
constexpr double loCutSecondCorner[numKnots] = { 35.5, 45.4, 66.1, 76.2, 86.1, 91.1, 91.0, 91.0, 91.0, 91.0, 91.0, 91.0 };
constexpr double loCutSecondQ[numKnots] = { 1.065, 0.895, 0.928, 0.97, 0.888, 0.811, 0.8, 0.8, 0.8, 0.8, 0.8, 0.8 };

double lookUp (double f, const double (&knots)[numKnots], const double (&values)[numKnots]) noexcept
{
    if (f <= knots[0])
        return values[0];

    if (f >= knots[numKnots - 1])
        return values[numKnots - 1];

    // The search stops at the last segment, so i + 1 stays a valid index.
    int i = 0;
    while (i < numKnots - 2 && knots[i + 1] < f)
        ++i;

    const auto span = std::max (std::log (knots[i + 1]) - std::log (knots[i]), 1e-12);
    // For 2500 Hz in the first hi cut table, the fraction is log (1.25) / log (1.5) = 0.55 between
    // 0.5015 and 0.4993, giving 0.5003 and a corner near 1251 Hz.
    return values[i] + (std::log (f) - std::log (knots[i])) / span * (values[i + 1] - values[i]);
}
} // namespace

void hiCutCurve (double f, double& f1, double& f2) noexcept
{
    // Beyond the end knots only the ratio is held, so the corner still moves with f.
    f1 = lookUp (f, hiCutKnots, hiCutFirstRatio) * f;
    f2 = lookUp (f, hiCutKnots, hiCutSecondRatio) * f;
}

void loCutCurve (double f, double& f1, double& fb, double& q) noexcept
{
    f1 = lookUp (f, loCutKnots, loCutFirstRatio) * f;
    fb = lookUp (f, loCutKnots, loCutSecondCorner);
    q = lookUp (f, loCutKnots, loCutSecondQ);
}
