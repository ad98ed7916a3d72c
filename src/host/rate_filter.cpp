#include "host/rate_filter.h"

#include <array>
#include <cmath>
#include <numbers>

namespace host::rate_filter {

namespace {

constexpr size_t HALF = TAPS / 2;
// Stopband attenuation of the Kaiser window's design, in dB, and the transition band it gives
// for the taps, as a share of the input rate.
constexpr double ATTENUATION_DB = 80;
constexpr double TRANSITION = (ATTENUATION_DB - 7.95) / (14.36 * TAPS);

// The modified Bessel function of the first kind, order 0, for the window: its series, the sum
// over k of ((x / 2)^k / k!)^2, to 1e-12 (the terms fall below it by k = 40 for the x used).
double BesselI0(double x) {
    static const std::array<double, 41> inverseSquares = [] {
        std::array<double, 41> table{};
        for (size_t k = 1; k < table.size(); ++k) table[k] = 1.0 / static_cast<double>(k * k);
        return table;
    }();
    const double quarter = x * x / 4;
    double sum = 1;
    double term = 1;
    for (size_t k = 1; k < inverseSquares.size() && term > 1e-12 * sum; ++k) {
        term *= quarter * inverseSquares[k];
        sum += term;
    }
    return sum;
}

}  // namespace

std::vector<int16_t> MakeTable(double stop) {
    const double cutoff = stop - TRANSITION / 2;
    const double beta = 0.1102 * (ATTENUATION_DB - 8.7);
    const double windowScale = 1 / BesselI0(beta);
    const double unit = double{1 << COEFFICIENT_BITS};
    // The kernel at every instant the table needs, m / PHASES input frames from the output's
    // instant: it is even, so once for each distance.
    // sin(m x angle) by turning a unit vector by `angle` at each step, rather than by a call.
    const double angle = std::numbers::pi * 2 * cutoff / PHASES;
    const double turnCos = std::cos(angle);
    const double turnSin = std::sin(angle);
    double sine = 0;
    double cosine = 1;
    std::vector<double> kernel(HALF * PHASES + 1);
    for (size_t m = 0; m < kernel.size(); ++m) {
        const double t = static_cast<double>(m) / PHASES;
        const double x = std::numbers::pi * 2 * cutoff * t;
        const double sinc = m == 0 ? 1 : sine / x;
        const double turned = sine * turnCos + cosine * turnSin;
        cosine = cosine * turnCos - sine * turnSin;
        sine = turned;
        const double edge = t / HALF;
        kernel[m] =
            edge >= 1 ? 0 : sinc * BesselI0(beta * std::sqrt(1 - edge * edge)) * windowScale;
    }
    std::vector<int16_t> table(TABLE_SIZE);
    std::vector<double> filter(TAPS);
    for (size_t p = 0; p <= PHASES; ++p) {
        double sum = 0;
        for (size_t i = 0; i < TAPS; ++i) {
            // Tap i reads input frame next + i + 1 - HALF; the output stands at next + p / PHASES.
            const auto m =
                static_cast<int64_t>((i + 1) * PHASES) - static_cast<int64_t>(HALF * PHASES + p);
            filter[i] = kernel[static_cast<size_t>(std::abs(m))];
            sum += filter[i];
        }
        // Each phase passes a constant unchanged: the rounding error goes into the largest tap.
        int32_t total = 0;
        size_t largest = 0;
        for (size_t i = 0; i < TAPS; ++i) {
            // Rounded half away from 0.
            const double scaled = filter[i] / sum * unit;
            const auto c = static_cast<int32_t>(scaled + (scaled < 0 ? -0.5 : 0.5));
            table[FilterStart(p) + i] = static_cast<int16_t>(c);
            total += c;
            if (std::abs(filter[i]) > std::abs(filter[largest])) largest = i;
        }
        int16_t& corrected = table[FilterStart(p) + largest];
        corrected = static_cast<int16_t>(corrected + (static_cast<int32_t>(unit) - total));
    }
    return table;
}

}  // namespace host::rate_filter
