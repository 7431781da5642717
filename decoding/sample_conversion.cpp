/*
 * Evaluates calibration polynomials and fills the process-wide record of how std::pow's fourth and
 * fifth powers compare with plain products. A conversion that needs those powers uses the products
 * once the bit of its raw value is set in productsRight; otherwise it comes to AskPowerFunction(),
 * which asks std::pow at most once per call and rebuilds the powers from the kept steps. Steps and
 * far powers are stored before the bit that announces them, and that order is what lets threads
 * share them without a lock.
 */
#include "decoding/sample_conversion.h"

#include <bit>
#include <cmath>

namespace wod {

using conversion_detail::Polynomial;

double ConvertSample(const CoefRecord& rec, std::uint16_t raw) { return Polynomial(rec)(raw); }

void ConvertSamples(const CoefRecord& rec, const std::uint16_t* raw, std::size_t count,
                    std::size_t stride, double* values, std::size_t valueStride) {
    const Polynomial polynomial(rec);
    // Chosen once, outside the loops. The cubic form never looks up high powers, so it leaves the
    // shared bits untouched.
    if (polynomial.IsCubic()) {
        for (std::size_t i = 0; i < count; ++i) {
            values[i * valueStride] = polynomial.Cubic(raw[i * stride]);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            values[i * valueStride] = polynomial.Quintic(raw[i * stride]);
        }
    }
}

void PrepareConversionsOnAnyThread() {
    for (std::size_t word = 0; word < conversion_detail::productsRight.size(); ++word) {
        conversion_detail::AskWord(word);
    }
}

namespace conversion_detail {

namespace {

// Must multiply in a way that gives the same doubles as HighPowersOf(), since the kept steps count
// from these products.
HighPowers Products(std::uint16_t raw) {
    const double c = raw;
    const double c2 = c * c;
    return {c2 * c2, c2 * (c2 * c)};
}

// The step from a product to the power (both zero or positive, finite).
std::uint8_t StepOf(double product, double power) {
    // For non-negative finite doubles, neighbouring values have bit patterns that differ by one,
    // so integer comparison finds the next double up or down.
    const auto from = std::bit_cast<std::uint64_t>(product);
    const auto to = std::bit_cast<std::uint64_t>(power);
    if (to == from) return kSame;
    if (to == from + 1) return kNextUp;
    if (to == from - 1) return kNextDown;
    return kFar;
}

double Stepped(double product, std::uint8_t step, const std::atomic<double>& far) {
    const auto bits = std::bit_cast<std::uint64_t>(product);
    switch (step) {
        case kNextUp:
            return std::bit_cast<double>(bits + 1);
        case kNextDown:
            return std::bit_cast<double>(bits - 1);
        case kFar:
            return far.load(std::memory_order_relaxed);
        default:
            return product;
    }
}

// Asks std::pow about raw, keeps how its powers lie from the products where they differ, and
// sets the bit of raw in right or kept (words of the bits, not yet published).
void Ask(std::uint16_t raw, std::uint64_t& right, std::uint64_t& kept) {
    const HighPowers products = Products(raw);
    const double c = raw;
    const double fourth = std::pow(c, 4.0);
    const double fifth = std::pow(c, 5.0);
    const std::uint64_t bit = std::uint64_t{1} << (raw % kRawsPerWord);
    const std::uint8_t fourthStep = StepOf(products.Fourth, fourth);
    const std::uint8_t fifthStep = StepOf(products.Fifth, fifth);
    if (fourthStep == kSame && fifthStep == kSame) {
        right |= bit;
        return;
    }
    if (fourthStep == kFar) farPowers[raw].Fourth.store(fourth, std::memory_order_relaxed);
    if (fifthStep == kFar) farPowers[raw].Fifth.store(fifth, std::memory_order_relaxed);
    // With C^4 the same and C^5 one double up, this stores 0 | 1 << 2 = 4. Relaxed order is enough
    // because Publish() releases the bit afterwards.
    powerSteps[raw].store(static_cast<std::uint8_t>(fourthStep | fifthStep << 2),
                          std::memory_order_relaxed);
    kept |= bit;
}

void Publish(std::size_t word, std::uint64_t right, std::uint64_t kept) {
    // fetch_or keeps the bits other threads have set in the same word; a plain store could lose
    // them.
    if (kept != 0) keptPowers[word].fetch_or(kept, std::memory_order_release);
    if (right != 0) productsRight[word].fetch_or(right, std::memory_order_release);
}

}  // namespace

void AskWord(std::size_t word) {
    const std::uint64_t asked = productsRight[word].load(std::memory_order_acquire) |
                                keptPowers[word].load(std::memory_order_acquire);
    // Findings gather here so that a word costs at most two atomic updates instead of one per raw
    // value.
    std::uint64_t right = 0;
    std::uint64_t kept = 0;
    for (std::size_t i = 0; i < std::size_t{kRawsPerWord}; ++i) {
        if ((asked >> i & 1) == 0) {
            Ask(static_cast<std::uint16_t>(word * std::size_t{kRawsPerWord} + i), right, kept);
        }
    }
    Publish(word, right, kept);
}

HighPowers AskPowerFunction(std::uint16_t raw) {
    const HighPowers products = Products(raw);
    // An unset bit means no finding is visible to this thread yet, so it asks. After that, kept is
    // zero exactly when both products agree with std::pow.
    if (!BitOf(keptPowers, raw)) {
        std::uint64_t right = 0;
        std::uint64_t kept = 0;
        Ask(raw, right, kept);
        Publish(raw / kRawsPerWord, right, kept);
        if (kept == 0) return products;
    }
    const std::uint8_t steps = powerSteps[raw].load(std::memory_order_relaxed);
    return {Stepped(products.Fourth, steps & 3, farPowers[raw].Fourth),
            Stepped(products.Fifth, steps >> 2 & 3, farPowers[raw].Fifth)};
}

}  // namespace conversion_detail

}  // namespace wod
