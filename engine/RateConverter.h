#pragma once

#include <cstdint>
#include <vector>

// The modified Bessel function of the first kind of order 0, from the first 40 terms of its
// power series: plenty for the Kaiser window's arguments (up to its beta).
double besselI0 (double x) noexcept;

// Converts a stereo stream between two integer sample rates by band-limited interpolation
// with a Kaiser-windowed sinc kernel. Pairs go in one at a time with push and come out one
// at a time with pop, whenever enough input has arrived for the next output. The kernel is
// causal: each output is the filtered input halfLength seconds before the output instant,
// so the converter delays the signal by halfLength. Equal rates pass pairs straight through
// with no delay.
//
// prepare allocates; push, pop and reset never do. A converter can be prepared on the side
// and then moved into place, so a failed allocation leaves the one in use untouched.
class RateConverter final
{
public:
    RateConverter() = default;

    // halfWidthPeriods is the kernel's half length in periods of the lower rate, cutoff the
    // end of the pass band as a fraction of the lower rate, kaiserBeta the window's shape.
    // Both rates must be positive.
    void prepare (int newInputRate, int newOutputRate, double halfWidthPeriods, double cutoff, double kaiserBeta);

    void reset() noexcept;
    void push (double left, double right) noexcept;

    // Produces the next output pair if the input allows it; otherwise returns false and
    // leaves left and right untouched.
    bool pop (double& left, double& right) noexcept;

    int getInputRate() const noexcept { return inputRate; }
    int getOutputRate() const noexcept { return outputRate; }
    bool isPassThrough() const noexcept { return passThrough; }
    double getHalfLength() const noexcept { return halfLength; }
    double getGain() const noexcept { return gain; }
    int getRingSize() const noexcept { return ringSize; }
    const std::vector<double>& getKernel() const noexcept { return kernel; }

    static constexpr int tablePointsPerUnit = 4096;
    static constexpr int kernelTableSize = 2 * tablePointsPerUnit + 2;

private:
    double kernelAt (double u) const noexcept;

    std::int32_t inputRate = 48000;
    std::int32_t outputRate = 48000;
    bool passThrough = true;
    double halfLength = 0.0;
    double gain = 1.0;
    std::int32_t tableResolution = 0;
    std::int32_t ringSize = 1;
    std::vector<double> kernel;
    std::vector<double> ringLeft;
    std::vector<double> ringRight;
    std::int64_t written = 0;
    std::int64_t produced = 0;
    double heldLeft = 0.0;
    double heldRight = 0.0;
    bool held = false;
};
