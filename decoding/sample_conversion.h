#pragma once

#include "decoding/telemetry_tables.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace wod {

// The engineering value of a raw sample: A0 + A1 C + A2 C^2 + ... + A5 C^5, each power as the
// floating power function gives it, terms added from left to right.
double ConvertSample(const CoefRecord& rec, std::uint16_t raw);

// ConvertSample() of count raw samples, every stride-th from raw on, into every
// valueStride-th double from values on: the same values, the polynomial looked at once.
void ConvertSamples(const CoefRecord& rec, const std::uint16_t* raw, std::size_t count,
                    std::size_t stride, double* values, std::size_t valueStride = 1);

// Asks the power function for the high powers of every raw value at once (a few milliseconds),
// after which ConvertSample() only reads its table and may run on several threads together.
// Call it on one thread, before those threads start.
void PrepareConversionsOnAnyThread();

namespace conversion_detail {

// C^4 and C^5 of a raw value as std::pow gives them: it does not always round the exact power
// as a product of smaller powers would (with glibc 2.36, 1,690 of the 131,072 powers differ
// from c2 * c2 or c2 * c3), so each is asked of it once and kept. Process-wide and never
// reset: a power never changes. Zero static storage, so only the pages of the values met are
// touched; an entry still zero has not been asked yet (only C = 0 has zero powers, and its
// entry holds them).
struct HighPowers {
    double fourth;
    double fifth;
};
inline std::array<HighPowers, 65536> highPowers;

inline const HighPowers& HighPowersOf(std::uint16_t raw) {
    HighPowers& powers = highPowers[raw];
    if (powers.fourth == 0 && raw != 0) [[unlikely]] {
        powers.fourth = std::pow(static_cast<double>(raw), 4.0);
        powers.fifth = std::pow(static_cast<double>(raw), 5.0);
    }
    return powers;
}

// A channel's calibration polynomial, A0 ... A5.
struct Polynomial {
    double a0, a1, a2, a3, a4, a5;

    explicit Polynomial(const CoefRecord& rec)
        : a0(rec.A0), a1(rec.A1), a2(rec.A2), a3(rec.A3), a4(rec.A4), a5(rec.A5) {}

    // Without C^4 and C^5 terms: a zero coefficient (of either sign) times C gives the same
    // signed zero as times C^4 or C^5, so the sum is the same to the bit.
    bool IsCubic() const { return a4 == 0 && a5 == 0; }

    // The sum term by term from the left. C^2 and C^3 are exact (below 2^53), as std::pow gives
    // them.
    double Cubic(std::uint16_t raw) const {
        const double c = raw;
        const double c2 = c * c;
        const double c3 = c2 * c;
        return a0 + a1 * c + a2 * c2 + a3 * c3 + a4 * c + a5 * c;
    }
    double Quintic(std::uint16_t raw) const {
        const double c = raw;
        const double c2 = c * c;
        const double c3 = c2 * c;
        const HighPowers& high = HighPowersOf(raw);
        return a0 + a1 * c + a2 * c2 + a3 * c3 + a4 * high.fourth + a5 * high.fifth;
    }
    double operator()(std::uint16_t raw) const { return IsCubic() ? Cubic(raw) : Quintic(raw); }
};

}  // namespace conversion_detail

}  // namespace wod
