#include "decoding/sample_conversion.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <system_error>
#include <thread>

namespace wod {

using conversion_detail::Polynomial;

double ConvertSample(const CoefRecord& rec, std::uint16_t raw) { return Polynomial(rec)(raw); }

void ConvertSamples(const CoefRecord& rec, const std::uint16_t* raw, std::size_t count,
                    std::size_t stride, double* values, std::size_t valueStride) {
    const Polynomial polynomial(rec);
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

// Asks std::pow about raw, keeps its powers where they differ from the products, and sets the
// bit of raw in right or kept (words of the bits, not yet published).
void Ask(std::uint16_t raw, std::uint64_t& right, std::uint64_t& kept) {
    const double c = raw;
    const double c2 = c * c;
    const double c4 = c2 * c2;
    const double c5 = c2 * (c2 * c);
    const double fourth = std::pow(c, 4.0);
    const double fifth = std::pow(c, 5.0);
    const std::uint64_t bit = std::uint64_t{1} << (raw % kRawsPerWord);
    if (std::bit_cast<std::uint64_t>(fourth) != std::bit_cast<std::uint64_t>(c4) ||
        std::bit_cast<std::uint64_t>(fifth) != std::bit_cast<std::uint64_t>(c5)) {
        KeptPowers& powers = differingPowers[raw];
        powers.fourth.store(fourth, std::memory_order_relaxed);
        powers.fifth.store(fifth, std::memory_order_relaxed);
        kept |= bit;
    } else {
        right |= bit;
    }
}

void Publish(std::size_t word, std::uint64_t right, std::uint64_t kept) {
    if (kept != 0) keptPowers[word].fetch_or(kept, std::memory_order_release);
    if (right != 0) productsRight[word].fetch_or(right, std::memory_order_release);
}

// Raw values asked of std::pow one by one as a thread's conversions met them. Once one thread asked
// this many, the samples are noisy enough that most raw values will come (the largest sample meets
// 25,260 on its fifth-order channels, noise all 65,536): the rest are asked on helper threads
// while the conversions go on. Asking every raw value takes about 2 ms on one thread.
constexpr std::uint32_t kAskedBeforeHelpers = 2048;
// Counted per thread: a counter of the process would cost every ask a locked add.
thread_local std::uint32_t askedOnThisThread = 0;
std::atomic<bool> helpersStarted{false};
// The next word of the bits a helper asks about.
std::atomic<std::size_t> nextHelperWord{0};

void HelpAsking() {
    for (;;) {
        const std::size_t word = nextHelperWord.fetch_add(1, std::memory_order_relaxed);
        if (word >= productsRight.size()) return;
        AskWord(word);
    }
}

// Up to three helpers, fewer on a small machine; none where no thread can be started.
void StartHelpers() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned helpers = std::min(3u, cores > 1 ? cores - 1 : 1u);
    for (unsigned i = 0; i < helpers; ++i) {
        try {
            // Detached: a helper touches only this file's static storage, which is never
            // destroyed, and the power function; the process may end while it runs.
            std::thread(HelpAsking).detach();
        } catch (const std::system_error&) {
            return;
        }
    }
}

}  // namespace

void AskWord(std::size_t word) {
    const std::uint64_t asked = productsRight[word].load(std::memory_order_acquire) |
                                keptPowers[word].load(std::memory_order_acquire);
    std::uint64_t right = 0;
    std::uint64_t kept = 0;
    for (int i = 0; i < kRawsPerWord; ++i) {
        if ((asked >> i & 1) == 0) {
            Ask(static_cast<std::uint16_t>(word * kRawsPerWord + i), right, kept);
        }
    }
    Publish(word, right, kept);
}

HighPowers AskPowerFunction(std::uint16_t raw) {
    const KeptPowers& powers = differingPowers[raw];
    if (!BitOf(keptPowers, raw)) {
        std::uint64_t right = 0;
        std::uint64_t kept = 0;
        Ask(raw, right, kept);
        Publish(raw / kRawsPerWord, right, kept);
        if (++askedOnThisThread == kAskedBeforeHelpers &&
            !helpersStarted.exchange(true, std::memory_order_relaxed)) {
            StartHelpers();
        }
        if (kept == 0) {
            const double c = raw;
            const double c2 = c * c;
            return {c2 * c2, c2 * (c2 * c)};
        }
    }
    return {powers.fourth.load(std::memory_order_relaxed),
            powers.fifth.load(std::memory_order_relaxed)};
}

}  // namespace conversion_detail

}  // namespace wod
