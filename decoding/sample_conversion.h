#pragma once

#include "decoding/telemetry_tables.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace wod {

// The engineering value of a raw sample: A0 + A1 C + A2 C^2 + ... + A5 C^5, each power as the
// floating power function gives it, terms added from left to right. Safe on any thread, at any
// time, on several threads at once.
double ConvertSample(const CoefRecord& rec, std::uint16_t raw);

// ConvertSample() of count raw samples, every stride-th from raw on, into every
// valueStride-th double from values on: the same values, the polynomial looked at once.
void ConvertSamples(const CoefRecord& rec, const std::uint16_t* raw, std::size_t count,
                    std::size_t stride, double* values, std::size_t valueStride = 1);

// Asks the power function about every raw value not asked yet, on this thread (about 2 ms for
// all). Nothing needs it first: a conversion asks about the raw values it meets itself, on
// whatever thread it runs.
void PrepareConversionsOnAnyThread();

namespace conversion_detail {

// C^4 and C^5 of a raw value as std::pow gives them. The products c2 * c2 and c2 * c3 of the
// exact smaller powers are the exact powers rounded once; std::pow does not always round them
// so (with glibc 2.36, 1,690 of the 131,072 powers differ, each within 0.005 units in the last
// place of a midpoint between two doubles). So std::pow is asked once per raw value, the first
// time any thread meets it, whether it agrees with the products: a bit of productsRight says it
// does, a bit of keptPowers that it does not and powerSteps says how its powers lie from the
// products (always the next double up or down with glibc). The bits a conversion reads (8 KB)
// stay in the first-level cache where a table of the powers (1 MB) missed it on noisy samples;
// the steps of the few that differ take 64 KB.
//
// Process-wide and never reset: a power never changes. Zero static storage: only what is met is
// touched. A thread that asks publishes its finding with a release; one that reads the bits
// acquires them, so the kept powers of a raw value are visible before its bit says so. Two
// threads asking at once find the same powers and set the same bits.
inline constexpr int kRawsPerWord = 64;
inline std::array<std::atomic<std::uint64_t>, 65536 / kRawsPerWord> productsRight;
inline std::array<std::atomic<std::uint64_t>, 65536 / kRawsPerWord> keptPowers;

// Where std::pow's power lies from the product, two bits for each (C^4 in bits 0 and 1, C^5 in
// bits 2 and 3): the same double, the next one up, the next one down, or further, in
// farPowers (which no power of glibc's is).
inline constexpr std::uint8_t kSame = 0;
inline constexpr std::uint8_t kNextUp = 1;
inline constexpr std::uint8_t kNextDown = 2;
inline constexpr std::uint8_t kFar = 3;
inline std::array<std::atomic<std::uint8_t>, 65536> powerSteps;
struct FarPowers {
    std::atomic<double> Fourth;
    std::atomic<double> Fifth;
};
inline std::array<FarPowers, 65536> farPowers;

struct HighPowers {
    double Fourth;
    double Fifth;
};

inline bool BitOf(const std::array<std::atomic<std::uint64_t>, 65536 / kRawsPerWord>& bits,
                  std::uint16_t raw) {
    return (bits[raw / kRawsPerWord].load(std::memory_order_acquire) >> (raw % kRawsPerWord)) & 1;
}

// C^4 and C^5 of raw where its products are not known to be them: the kept powers, or those
// std::pow gives when no thread has asked it yet.
HighPowers AskPowerFunction(std::uint16_t raw);
// Asks std::pow about every raw value of one word of the bits that no thread has asked.
void AskWord(std::size_t word);

// C^4 and C^5 of raw as std::pow gives them; c2 and c3 are C^2 and C^3.
inline HighPowers HighPowersOf(std::uint16_t raw, double c2, double c3) {
    if (!BitOf(productsRight, raw)) [[unlikely]] {
        return AskPowerFunction(raw);
    }
    return {c2 * c2, c2 * c3};
}

// A channel's calibration polynomial, A0 ... A5: the conversion of one channel's samples with
// its coefficients looked at once.
struct Polynomial {
    double A0, A1, A2, A3, A4, A5;

    explicit Polynomial(const CoefRecord& rec)
        : A0(rec.A0), A1(rec.A1), A2(rec.A2), A3(rec.A3), A4(rec.A4), A5(rec.A5) {}

    // Without C^4 and C^5 terms: a zero coefficient (of either sign) times C gives the same
    // signed zero as times C^4 or C^5, so the sum is the same to the bit.
    bool IsCubic() const { return A4 == 0 && A5 == 0; }

    // The sum term by term from the left. C^2 and C^3 are exact (below 2^53), as std::pow gives
    // them.
    double Cubic(std::uint16_t raw) const {
        const double c = raw;
        const double c2 = c * c;
        const double c3 = c2 * c;
        return A0 + A1 * c + A2 * c2 + A3 * c3 + A4 * c + A5 * c;
    }
    double Quintic(std::uint16_t raw) const {
        const double c = raw;
        const double c2 = c * c;
        const double c3 = c2 * c;
        const HighPowers high = HighPowersOf(raw, c2, c3);
        return A0 + A1 * c + A2 * c2 + A3 * c3 + A4 * high.Fourth + A5 * high.Fifth;
    }
    double operator()(std::uint16_t raw) const { return IsCubic() ? Cubic(raw) : Quintic(raw); }
};

}  // namespace conversion_detail

// The conversion of one channel's samples: ConvertSample() with the record looked at once, for
// a caller that converts many samples of one channel (a copy of the coefficients: the record
// may change afterwards).
class SampleConverter {
public:
    explicit SampleConverter(const CoefRecord& rec)
        : polynomial_(rec), cubic_(polynomial_.IsCubic()) {}

    double operator()(std::uint16_t raw) const {
        return cubic_ ? polynomial_.Cubic(raw) : polynomial_.Quintic(raw);
    }

private:
    conversion_detail::Polynomial polynomial_;
    bool cubic_;
};

}  // namespace wod
