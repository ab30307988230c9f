#pragma once

// The response curves of the output cuts: fixed knot tables over the set frequency,
// interpolated linearly in the logarithm of the frequency and held at the end values outside
// the knots.

// The hi cut's two first-order low-pass corners (Hz) for a set frequency f (Hz).
void hiCutCurve (double f, double& f1, double& f2) noexcept;

// The lo cut's first-order high-pass corner f1 (Hz), and the corner fb (Hz) and Q of its
// second-order high-pass, for a set frequency f (Hz).
void loCutCurve (double f, double& f1, double& fb, double& q) noexcept;
