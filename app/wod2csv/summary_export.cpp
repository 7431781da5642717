#include "app/wod2csv/summary_export.h"

#include "app/wod2csv/console_output.h"
#include "app/wod2csv/input_protection.h"
#include "app/wod2csv/interrupts.h"
#include "app/wod2csv/merge_export.h"
#include "app/wod2csv/wod2csv_options.h"

#include "decoding/calibration_reader.h"
#include "decoding/csv_export_file.h"
#include "decoding/csv_writer.h"
#include "decoding/decode_failure.h"
#include "decoding/file_access.h"
#include "decoding/orbit_archive.h"
#include "decoding/path_bytes.h"
#include "decoding/portable_csv.h"
#include "decoding/sample_conversion.h"
#include "decoding/wod_decoder.h"
#include "decoding/wod_reader.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Four channels at a time where the processor has the wider vector unit, chosen when the
// program runs.
#define VEXAL_SUMMARY_WIDE 1
#endif

namespace wod2csv {

namespace {

// Rows written between looks for an interrupt.
constexpr int kRowsPerInterruptCheck = 1024;
// Files from which the steps of every raw value's powers are written down first (about 3 ms).
constexpr std::size_t kFilesForPowerSteps = 512;

// A channel of one file over its frames, its values converted.
struct ChannelSummary {
    int Number = 0;
    double Min = std::numeric_limits<double>::infinity();
    double Max = -std::numeric_limits<double>::infinity();
    double Sum = 0;
};

// What one input gave.
struct InputSummary {
    enum class Kind { Summarized, Failed, ZeroInterval, UnreadableFolder };
    Kind Kind = Kind::Failed;
    std::optional<wod::DecodeFailure> Failure;
    std::int32_t Start = 0;  // the first frame's time, or the header's start without frames
    std::int32_t End = 0;    // the last frame's time
    int Frames = 0;
    // Each channel of the file's list once (a channel listed twice: its first column), in the
    // order of the list.
    std::vector<ChannelSummary> Channels;
};

// The steps of every raw value's powers from the products, where the wider vector unit reads
// them.
struct PowerSteps;

#ifdef __SSE2__
// Two cubic channels of a file, side by side in the lanes of the vector unit: their columns,
// coefficients, extremes and sums.
struct Pair {
    std::size_t Column0, Column1;
    __m128d A0, A1, A2, A3, A4, A5;
    __m128d Min, Max, Sum;
};
#endif

// The minimum, sum and maximum of each channel's values over the frames: each column of
// columns read into the summary of channels at the same index. Converted and summarized in one
// pass, frame after frame, the channels side by side so that their sums and extremes advance
// together; each sum still adds its frames in order, each value the one ConvertSample() gives.
// - Channels of a cubic polynomial go two at a time through the vector unit, whose lanes
//   multiply, add and compare as the scalar operations do, so the values are the same to the
//   bit.
// - The others take C^4 and C^5 as the conversion does (the exact products, checked against a
//   bit a raw value).
void SummarizeSamples(const wod::WodFileData& data, const std::vector<std::size_t>& columns,
                      const wod::CoefTableType& calibration,
                      std::vector<ChannelSummary>& channels) {
    using wod::conversion_detail::Polynomial;
    const std::size_t width = data.Channels.size();
    const std::size_t frames = static_cast<std::size_t>(data.FrameCount);
    const std::uint16_t* samples = data.Samples.data();
    const std::size_t count = columns.size();
    std::vector<Polynomial> polynomials;
    polynomials.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        polynomials.emplace_back(calibration[channels[k].Number]);
    }
    std::vector<std::size_t> paired;  // cubic channels, an even number of them
    std::vector<std::size_t> single;  // the rest, cubic ones first
#ifdef __SSE2__
    for (std::size_t k = 0; k < count; ++k) {
        if (polynomials[k].IsCubic()) paired.push_back(k);
    }
    if (paired.size() % 2 != 0) {
        single.push_back(paired.back());
        paired.pop_back();
    }
#else
    for (std::size_t k = 0; k < count; ++k) {
        if (polynomials[k].IsCubic()) single.push_back(k);
    }
#endif
    const std::size_t cubicSingles = single.size();
    for (std::size_t k = 0; k < count; ++k) {
        if (!polynomials[k].IsCubic()) single.push_back(k);
    }

    // The extremes start at the first frame's values, the sums at zero.
    std::vector<double> mins(count);
    for (std::size_t k = 0; k < count; ++k) mins[k] = polynomials[k](samples[columns[k]]);
    std::vector<double> maxs = mins;
    std::vector<double> sums(count, 0.0);

#ifdef __SSE2__
    std::vector<Pair> pairs;
    pairs.reserve(paired.size() / 2);
    for (std::size_t i = 0; i < paired.size(); i += 2) {
        const Polynomial& p = polynomials[paired[i]];
        const Polynomial& q = polynomials[paired[i + 1]];
        pairs.push_back({columns[paired[i]], columns[paired[i + 1]], _mm_set_pd(q.A0, p.A0),
                         _mm_set_pd(q.A1, p.A1), _mm_set_pd(q.A2, p.A2), _mm_set_pd(q.A3, p.A3),
                         _mm_set_pd(q.A4, p.A4), _mm_set_pd(q.A5, p.A5),
                         _mm_set_pd(mins[paired[i + 1]], mins[paired[i]]),
                         _mm_set_pd(maxs[paired[i + 1]], maxs[paired[i]]), _mm_setzero_pd()});
    }
#endif
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const std::uint16_t* raw = samples + frame * width;
#ifdef __SSE2__
        for (Pair& p : pairs) {
            // A0 + A1 C + A2 C^2 + A3 C^3 + A4 C + A5 C, added from the left as Cubic() adds.
            const __m128d c = _mm_set_pd(raw[p.Column1], raw[p.Column0]);
            const __m128d c2 = _mm_mul_pd(c, c);
            const __m128d c3 = _mm_mul_pd(c2, c);
            __m128d value = _mm_add_pd(p.A0, _mm_mul_pd(p.A1, c));
            value = _mm_add_pd(value, _mm_mul_pd(p.A2, c2));
            value = _mm_add_pd(value, _mm_mul_pd(p.A3, c3));
            value = _mm_add_pd(value, _mm_mul_pd(p.A4, c));
            value = _mm_add_pd(value, _mm_mul_pd(p.A5, c));
            // value < min ? value : min, and value > max ? value : max, lane by lane.
            p.Min = _mm_min_pd(value, p.Min);
            p.Max = _mm_max_pd(value, p.Max);
            p.Sum = _mm_add_pd(p.Sum, value);
        }
#endif
        for (std::size_t i = 0; i < cubicSingles; ++i) {
            const std::size_t k = single[i];
            const double value = polynomials[k].Cubic(raw[columns[k]]);
            mins[k] = value < mins[k] ? value : mins[k];
            maxs[k] = value > maxs[k] ? value : maxs[k];
            sums[k] += value;
        }
        if (cubicSingles == single.size()) continue;
        for (std::size_t i = cubicSingles; i < single.size(); ++i) {
            const std::size_t k = single[i];
            const double value = polynomials[k].Quintic(raw[columns[k]]);
            mins[k] = value < mins[k] ? value : mins[k];
            maxs[k] = value > maxs[k] ? value : maxs[k];
            sums[k] += value;
        }
    }
#ifdef __SSE2__
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const std::size_t k0 = paired[2 * i];
        const std::size_t k1 = paired[2 * i + 1];
        _mm_storel_pd(&mins[k0], pairs[i].Min);
        _mm_storeh_pd(&mins[k1], pairs[i].Min);
        _mm_storel_pd(&maxs[k0], pairs[i].Max);
        _mm_storeh_pd(&maxs[k1], pairs[i].Max);
        _mm_storel_pd(&sums[k0], pairs[i].Sum);
        _mm_storeh_pd(&sums[k1], pairs[i].Sum);
    }
#endif
    for (std::size_t k = 0; k < count; ++k) {
        channels[k].Min = mins[k];
        channels[k].Max = maxs[k];
        channels[k].Sum = sums[k];
    }
}

#ifdef VEXAL_SUMMARY_WIDE
// Where std::pow's C^4 and C^5 of each raw value lie from the products, once every raw value
// was asked (PrepareConversionsOnAnyThread()), in plain bytes that four lanes read at once: 0
// where they are the products, otherwise the steps of powerSteps, or kFarSteps where a power is
// further (in farPowers). Three bytes more, so that four bytes can be read at any raw value.
struct PowerSteps {
    std::array<std::uint8_t, 65536 + 3> Of{};
};
constexpr std::uint8_t kFarSteps = 0x80;

std::unique_ptr<PowerSteps> AskedPowerSteps() {
    using namespace wod::conversion_detail;
    wod::PrepareConversionsOnAnyThread();
    auto steps = std::make_unique<PowerSteps>();
    for (std::size_t raw = 0; raw < 65536; ++raw) {
        const auto value = static_cast<std::uint16_t>(raw);
        // A kept bit published, its steps are visible.
        if (BitOf(productsRight, value) || !BitOf(keptPowers, value)) continue;
        const std::uint8_t step = powerSteps[raw].load(std::memory_order_relaxed);
        steps->Of[raw] = (step & 3) == kFar || (step >> 2 & 3) == kFar ? kFarSteps : step;
    }
    return steps;
}

// The doubles of power moved by the steps of each lane (kNextUp: the next double up, kNextDown:
// the next one down; the powers are positive or zero, so that is one up or down in their bits).
__attribute__((target("avx2"))) inline __m256d Stepped(__m256d power, __m128i steps) {
    const __m128i up = _mm_cmpeq_epi32(steps, _mm_set1_epi32(wod::conversion_detail::kNextUp));
    const __m128i down = _mm_cmpeq_epi32(steps, _mm_set1_epi32(wod::conversion_detail::kNextDown));
    const __m256i by = _mm256_cvtepi32_epi64(_mm_sub_epi32(down, up));
    return _mm256_castsi256_pd(_mm256_add_epi64(_mm256_castpd_si256(power), by));
}

// The minimum, maximum and sum of four channels of a file over its frames, one channel in each
// lane of the wider vector unit: col[l] is lane l's column, a[t][l] its coefficient A<t>. The
// lanes multiply, add and compare as the scalar operations of Polynomial do, in the same order,
// so each value, and each sum adding its frames in order, is the same to the bit. Quintic: the
// powers C^4 and C^5 as HighPowersOf() gives them. Consecutive: the four columns follow each
// other in the frame.
template <bool Quintic, bool Consecutive>
__attribute__((target("avx2"))) void SummarizeLanes(const std::uint16_t* samples, std::size_t width,
                                                    std::size_t frames, const std::size_t* col,
                                                    const double (*a)[4], const PowerSteps* steps,
                                                    double* mins, double* maxs, double* sums) {
    using wod::conversion_detail::AskPowerFunction;
    using wod::conversion_detail::BitOf;
    using wod::conversion_detail::productsRight;
    const __m256d a0 = _mm256_loadu_pd(a[0]);
    const __m256d a1 = _mm256_loadu_pd(a[1]);
    const __m256d a2 = _mm256_loadu_pd(a[2]);
    const __m256d a3 = _mm256_loadu_pd(a[3]);
    const __m256d a4 = _mm256_loadu_pd(a[4]);
    const __m256d a5 = _mm256_loadu_pd(a[5]);
    __m256d min = _mm256_setzero_pd();
    __m256d max = _mm256_setzero_pd();
    __m256d sum = _mm256_setzero_pd();
    for (std::size_t frame = 0; frame < frames; ++frame) {
        const std::uint16_t* raw = samples + frame * width;
        __m128i raw32;
        if constexpr (Consecutive) {
            raw32 =
                _mm_cvtepu16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(raw + col[0])));
        } else {
            raw32 = _mm_set_epi32(raw[col[3]], raw[col[2]], raw[col[1]], raw[col[0]]);
        }
        const __m256d c = _mm256_cvtepi32_pd(raw32);
        const __m256d c2 = _mm256_mul_pd(c, c);
        const __m256d c3 = _mm256_mul_pd(c2, c);
        __m256d value = _mm256_add_pd(a0, _mm256_mul_pd(a1, c));
        value = _mm256_add_pd(value, _mm256_mul_pd(a2, c2));
        value = _mm256_add_pd(value, _mm256_mul_pd(a3, c3));
        if constexpr (Quintic) {
            __m256d c4 = _mm256_mul_pd(c2, c2);
            __m256d c5 = _mm256_mul_pd(c2, c3);
            bool right = true;
            if (steps) {
                // The four lanes' steps read at once: all zero, the products are the powers.
                const __m128i step = _mm_and_si128(
                    _mm_i32gather_epi32(reinterpret_cast<const int*>(steps->Of.data()), raw32, 1),
                    _mm_set1_epi32(0xFF));
                if (!_mm_testz_si128(step, step)) [[unlikely]] {
                    const __m128i far = _mm_and_si128(step, _mm_set1_epi32(kFarSteps));
                    if (_mm_testz_si128(far, far)) {
                        c4 = Stepped(c4, _mm_and_si128(step, _mm_set1_epi32(3)));
                        c5 = Stepped(c5, _mm_and_si128(_mm_srli_epi32(step, 2), _mm_set1_epi32(3)));
                    } else {
                        right = false;
                    }
                }
            } else {
                // Looked up together, one branch for the four.
                right = BitOf(productsRight, raw[col[0]]) & BitOf(productsRight, raw[col[1]]) &
                        BitOf(productsRight, raw[col[2]]) & BitOf(productsRight, raw[col[3]]);
            }
            if (!right) [[unlikely]] {
                alignas(32) double fourth[4];
                alignas(32) double fifth[4];
                _mm256_store_pd(fourth, c4);
                _mm256_store_pd(fifth, c5);
                for (int l = 0; l < 4; ++l) {
                    if (BitOf(productsRight, raw[col[l]])) continue;
                    const wod::conversion_detail::HighPowers powers = AskPowerFunction(raw[col[l]]);
                    fourth[l] = powers.Fourth;
                    fifth[l] = powers.Fifth;
                }
                c4 = _mm256_load_pd(fourth);
                c5 = _mm256_load_pd(fifth);
            }
            value = _mm256_add_pd(value, _mm256_mul_pd(a4, c4));
            value = _mm256_add_pd(value, _mm256_mul_pd(a5, c5));
        } else {
            // A4 C + A5 C, as Cubic() adds them.
            value = _mm256_add_pd(value, _mm256_mul_pd(a4, c));
            value = _mm256_add_pd(value, _mm256_mul_pd(a5, c));
        }
        if (frame == 0) {
            min = value;
            max = value;
        }
        // value < min ? value : min, and value > max ? value : max, lane by lane.
        min = _mm256_min_pd(value, min);
        max = _mm256_max_pd(value, max);
        sum = _mm256_add_pd(sum, value);
    }
    _mm256_storeu_pd(mins, min);
    _mm256_storeu_pd(maxs, max);
    _mm256_storeu_pd(sums, sum);
}

// SummarizeSamples() four channels at a time: the cubic channels, then the others, each group
// of four over all frames before the next (the lanes of a group short of four take other
// columns with its first channel's coefficients, and their values are dropped).
void SummarizeSamplesWide(const wod::WodFileData& data, const std::vector<std::size_t>& columns,
                          const wod::CoefTableType& calibration, const PowerSteps* steps,
                          std::vector<ChannelSummary>& channels) {
    using wod::conversion_detail::Polynomial;
    const std::size_t count = columns.size();
    std::vector<Polynomial> polynomials;
    polynomials.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        polynomials.emplace_back(calibration[channels[k].Number]);
    }
    std::vector<std::size_t> order;  // the cubic channels, then the others
    order.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        if (polynomials[k].IsCubic()) order.push_back(k);
    }
    const std::size_t cubics = order.size();
    for (std::size_t k = 0; k < count; ++k) {
        if (!polynomials[k].IsCubic()) order.push_back(k);
    }
    const std::size_t width = data.Channels.size();
    const std::size_t frames = static_cast<std::size_t>(data.FrameCount);
    const std::uint16_t* samples = data.Samples.data();
    std::size_t first = 0;
    while (first < count) {
        // A group holds channels of one kind only.
        const bool cubic = first < cubics;
        const std::size_t used = std::min<std::size_t>(4, (cubic ? cubics : count) - first);
        std::size_t col[4];
        double a[6][4];
        for (std::size_t l = 0; l < 4; ++l) {
            const std::size_t k = order[first + (l < used ? l : 0)];
            const Polynomial& p = polynomials[k];
            col[l] = columns[k];
            a[0][l] = p.A0;
            a[1][l] = p.A1;
            a[2][l] = p.A2;
            a[3][l] = p.A3;
            a[4][l] = p.A4;
            a[5][l] = p.A5;
        }
        // Channels in columns one after the other are read in one load; the lanes beyond a
        // group short of four then read the columns after its last, where the frame has them.
        bool consecutive = col[0] + 3 < width;
        for (std::size_t l = 1; l < used; ++l) consecutive = consecutive && col[l] == col[0] + l;
        if (consecutive) {
            for (std::size_t l = used; l < 4; ++l) col[l] = col[0] + l;
        }
        double mins[4];
        double maxs[4];
        double sums[4];
        if (cubic) {
            if (consecutive) {
                SummarizeLanes<false, true>(samples, width, frames, col, a, steps, mins, maxs,
                                            sums);
            } else {
                SummarizeLanes<false, false>(samples, width, frames, col, a, steps, mins, maxs,
                                             sums);
            }
        } else if (consecutive) {
            SummarizeLanes<true, true>(samples, width, frames, col, a, steps, mins, maxs, sums);
        } else {
            SummarizeLanes<true, false>(samples, width, frames, col, a, steps, mins, maxs, sums);
        }
        for (std::size_t l = 0; l < used; ++l) {
            ChannelSummary& c = channels[order[first + l]];
            c.Min = mins[l];
            c.Max = maxs[l];
            c.Sum = sums[l];
        }
        first += used;
    }
}
#endif

// The read of an input: a file its look found regular is opened without another look by path
// (and still refused once open when it is no longer a regular file); nothing for a folder that
// could not be read.
wod::WodReadResult ReadInput(const WalkedInput& input, const InputLook& look) {
    wod::WodReadResult read;
    if (input.UnreadableFolder) return read;
    QByteArray bytes;
    try {
        bytes = wod::ReadFileBounded(input.Path, wod::MaxWodInputBytes(), look.Regular);
    } catch (const wod::DecodeFailure& failure) {
        read.Failure = failure;
        return read;
    }
    return wod::ParseWodBytes(bytes);
}

// steps (when there are): the steps of every raw value's powers.
InputSummary Summarize(const WalkedInput& input, const wod::WodReadResult& read,
                       const wod::CoefTableType& calibration, const PowerSteps* steps = nullptr) {
    InputSummary summary;
    if (input.UnreadableFolder) {
        summary.Kind = InputSummary::Kind::UnreadableFolder;
        return summary;
    }
    if (!read.Ok()) {
        summary.Failure = *read.Failure;
        return summary;
    }
    const wod::WodFileData& data = *read.Data;
    if (data.Header.Interval == 0) {
        summary.Kind = InputSummary::Kind::ZeroInterval;
        return summary;
    }
    summary.Kind = InputSummary::Kind::Summarized;
    summary.Frames = data.FrameCount;
    summary.Start = data.FrameTime(1);
    summary.End = data.FrameCount > 0 ? data.FrameTime(data.FrameCount) : summary.Start;

    const std::size_t width = data.Channels.size();
    const std::size_t frames = static_cast<std::size_t>(data.FrameCount);
    std::array<bool, wod::kMaxChannelNumber + 1> seen{};
    std::vector<std::size_t> columns;
    columns.reserve(width);
    summary.Channels.reserve(width);
    for (std::size_t column = 0; column < width; ++column) {
        const std::size_t number = data.Channels[column];
        // The reader has checked every number against the table.
        if (seen[number]) continue;
        seen[number] = true;
        columns.push_back(column);
        summary.Channels.push_back({static_cast<int>(number)});
    }
    if (frames == 0) return summary;
#ifdef VEXAL_SUMMARY_WIDE
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) {
        SummarizeSamplesWide(data, columns, calibration, steps, summary.Channels);
        return summary;
    }
#endif
    SummarizeSamples(data, columns, calibration, summary.Channels);
    return summary;
}

InputSummary Summarize(const WalkedInput& input, const InputLook& look,
                       const wod::CoefTableType& calibration) {
    return Summarize(input, ReadInput(input, look), calibration);
}

// The reads of the inputs, made by kThreads threads of their own ahead of the one summarizing
// and taken in input order, so that the files are read while the frames are summarized.
// Memory: at most kSlots reads not taken yet. A side that waits is woken once the other has
// filled or freed kWake slots, not at every file. Without a thread to be had, Take() reads.
class ReadAhead {
public:
    ReadAhead(const WalkedInputs& inputs, const std::vector<InputLook>& looks)
        : inputs_(inputs), looks_(looks) {
        try {
            for (int t = 0; t < kThreads; ++t) threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            // The threads that started read them all; with none, Take() reads each itself.
        }
    }
    ~ReadAhead() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        freed_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The read of the next input. Call once per input, no more.
    wod::WodReadResult Take() {
        const std::size_t index = taken_;
        if (threads_.empty()) {
            ++taken_;
            return ReadInput(inputs_[index], looks_[index]);
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (ready_ <= index) {
            wantReady_ = std::min(index + kWake, inputs_.size());
            takerWaits_ = true;
            filled_.wait(lock, [this] { return ready_ >= wantReady_; });
            takerWaits_ = false;
        }
        Slot& slot = slots_[index % kSlots];
        wod::WodReadResult read = std::move(slot.Read);
        slot.Read = {};
        slot.Filled = false;
        ++taken_;
        // The readers wait for kWake free slots.
        const bool wake = readersWait_ > 0 && next_ + kWake <= taken_ + kSlots;
        lock.unlock();
        if (wake) freed_.notify_all();
        return read;
    }

private:
    static constexpr int kThreads = 2;
    static constexpr std::size_t kSlots = 16;
    static constexpr std::size_t kWake = 8;

    struct Slot {
        wod::WodReadResult Read;
        bool Filled = false;
    };

    void Work() {
        for (;;) {
            std::size_t i = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Read i goes into its slot only once read i - kSlots was taken.
                if (next_ < inputs_.size() && next_ >= taken_ + kSlots) {
                    ++readersWait_;
                    freed_.wait(lock, [this] {
                        return stopping_ || next_ >= inputs_.size() ||
                               next_ + kWake <= taken_ + kSlots;
                    });
                    --readersWait_;
                }
                if (stopping_ || next_ >= inputs_.size()) return;
                i = next_++;
            }
            wod::WodReadResult read = ReadInput(inputs_[i], looks_[i]);
            bool wake = false;
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                Slot& slot = slots_[i % kSlots];
                slot.Read = std::move(read);
                slot.Filled = true;
                // The reads before ready_ are all in their slots.
                while (ready_ < next_ && slots_[ready_ % kSlots].Filled) ++ready_;
                wake = takerWaits_ && ready_ >= wantReady_;
            }
            if (wake) filled_.notify_one();
        }
    }

    const WalkedInputs& inputs_;
    const std::vector<InputLook>& looks_;
    std::array<Slot, kSlots> slots_;  // read i in slot i % kSlots
    std::mutex mutex_;
    std::condition_variable filled_;  // ready_ reached wantReady_
    std::condition_variable freed_;   // kWake slots free, or stopping
    std::size_t next_ = 0;            // the next input to read
    std::size_t ready_ = 0;           // reads in their slots, all before it
    std::size_t taken_ = 0;           // reads taken
    std::size_t wantReady_ = 0;
    int readersWait_ = 0;
    bool takerWaits_ = false;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Summarizes every input with `jobs` threads, handing each result to done() on the calling
// thread in input order as soon as it and all earlier ones are there.
// With one job, threads of their own read the files ahead of the summaries.
void SummarizeAll(const WalkedInputs& inputs, const std::vector<InputLook>& looks,
                  const wod::CoefTableType& calibration, int jobs,
                  const std::function<void(std::size_t, InputSummary&)>& done) {
    const std::size_t count = inputs.size();
    const std::size_t threads = std::min(static_cast<std::size_t>(std::max(jobs, 1)), count);
    if (threads <= 1) {
        std::atomic<const PowerSteps*> steps{nullptr};
#ifdef VEXAL_SUMMARY_WIDE
        // With a quintic channel and many files, a thread of its own asks the power function
        // about every raw value and writes down the steps; the summaries read them once they
        // are there. A few files are done before that would be.
        std::unique_ptr<PowerSteps> asked;
        std::jthread asker;
        bool quintic = false;
        for (int number = 0; number <= wod::kMaxChannelNumber; ++number) {
            quintic = quintic || !wod::conversion_detail::Polynomial(calibration[number]).IsCubic();
        }
        if (quintic && count >= kFilesForPowerSteps && __builtin_cpu_supports("avx2")) {
            try {
                asker = std::jthread([&] {
                    asked = AskedPowerSteps();
                    steps.store(asked.get(), std::memory_order_release);
                });
            } catch (const std::system_error&) {
            }
        }
#endif
        ReadAhead reads(inputs, looks);
        for (std::size_t i = 0; i < count; ++i) {
            InputSummary summary = Summarize(inputs[i], reads.Take(), calibration,
                                             steps.load(std::memory_order_acquire));
            done(i, summary);
        }
        return;
    }
    std::vector<InputSummary> results(count);
    std::vector<char> ready(count, 0);
    std::mutex mutex;
    std::condition_variable readyChanged;
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    workers.reserve(threads);
    const auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            InputSummary summary = Summarize(inputs[i], looks[i], calibration);
            {
                const std::lock_guard<std::mutex> lock(mutex);
                results[i] = std::move(summary);
                ready[i] = 1;
            }
            readyChanged.notify_one();
        }
    };
    try {
        for (std::size_t t = 0; t < threads; ++t) workers.emplace_back(work);
    } catch (const std::system_error&) {
        // The threads that could start share the files; with none, this thread reads them all.
        if (workers.empty()) work();
    }
    for (std::size_t i = 0; i < count; ++i) {
        InputSummary summary;
        {
            std::unique_lock<std::mutex> lock(mutex);
            readyChanged.wait(lock, [&] { return ready[i] != 0; });
            summary = std::move(results[i]);
        }
        done(i, summary);
    }
    for (std::thread& worker : workers) worker.join();
}

// A row of the table.
struct SummaryRow {
    QString Path;
    InputSummary Summary;
};

void WriteTable(const std::vector<SummaryRow>& rows, const wod::CoefTableType& calibration,
                wod::ExportSink& sink, bool portable) {
    // The channels of all files, in ascending number.
    std::array<bool, wod::kMaxChannelNumber + 1> listed{};
    for (const SummaryRow& row : rows) {
        for (const ChannelSummary& c : row.Summary.Channels) {
            listed[static_cast<std::size_t>(c.Number)] = true;
        }
    }
    std::vector<int> numbers;
    for (std::size_t number = 0; number < listed.size(); ++number) {
        if (listed[number]) numbers.push_back(static_cast<int>(number));
    }
    QStringList labels;
    if (portable) {
        std::vector<wod::PortableColumn> columns;
        columns.reserve(numbers.size());
        for (const int number : numbers) {
            columns.push_back({number, calibration[number].Name, calibration[number].Unit});
        }
        labels = wod::PortableLabels(columns);
    } else {
        for (const int number : numbers) labels << calibration[number].Name;
    }
    QStringList header{QStringLiteral("File"), QStringLiteral("Start"), QStringLiteral("End"),
                       QStringLiteral("Frames")};
    for (const QString& label : labels) {
        header << label + QStringLiteral(" min") << label + QStringLiteral(" mean")
               << label + QStringLiteral(" max");
    }

    wod::CsvWriter out(sink, wod::CsvDialectOf(portable));
    out.HeaderFields(header);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const InputSummary& summary = rows[r].Summary;
        const bool anyFrame = summary.Frames > 0;
        out.TextField(wod::PathBytes(rows[r].Path));
        out.TimeField(anyFrame ? std::optional(summary.Start) : std::nullopt);
        out.TimeField(anyFrame ? std::optional(summary.End) : std::nullopt);
        out.CountField(summary.Frames);
        // Where each channel's summary is in the file's list.
        std::array<const ChannelSummary*, wod::kMaxChannelNumber + 1> of{};
        for (const ChannelSummary& c : summary.Channels) {
            of[static_cast<std::size_t>(c.Number)] = &c;
        }
        for (const int number : numbers) {
            const ChannelSummary* c = of[static_cast<std::size_t>(number)];
            if (!c || !anyFrame) {
                out.Value(std::nullopt);
                out.Value(std::nullopt);
                out.Value(std::nullopt);
                continue;
            }
            out.Value(c->Min);
            out.Value(c->Sum / summary.Frames);
            out.Value(c->Max);
        }
        out.LineEnd();
        if (r % kRowsPerInterruptCheck == 0) {
            EndIfInterrupted();
            sink.CheckNotDiscarded();
        }
    }
    out.Flush();
}

}  // namespace

int RunSummary(const QString& out, bool portable, bool quiet, int jobs, const WalkedInputs& inputs,
               const std::vector<InputLook>& looks, const QString& calibrationPath) {
    if (!MergeOutputAllowed(out, inputs, &looks)) return kExitDecodeError;
    const wod::CalibrationRecords calibration = wod::ReadCalibrationFile(calibrationPath);
    if (calibration.Failure) {
        PrintMergeError(calibrationPath, *calibration.Failure);
        return kExitDecodeError;
    }
    const wod::CoefTableType& table = *calibration.Table;
    // Lines of their own would go into the table.
    quiet = quiet || MergeOutputOnStandardOutput(out);

    std::vector<SummaryRow> rows;
    rows.reserve(inputs.size());
    long long frames = 0;
    int skipped = 0;
    SummarizeAll(inputs, looks, table, jobs, [&](std::size_t i, InputSummary& summary) {
        const WalkedInput& input = inputs[i];
        switch (summary.Kind) {
            case InputSummary::Kind::UnreadableFolder:
                Print(stderr,
                      QStringLiteral("wod2csv: %1: skipped: the folder cannot be read (%2)\n")
                          .arg(wod::ShellQuoted(input.Path), input.reason()));
                ++skipped;
                break;
            case InputSummary::Kind::Failed:
                PrintMergeError(input.Path, *summary.Failure);
                ++skipped;
                break;
            case InputSummary::Kind::ZeroInterval:
                Print(stderr, QStringLiteral("wod2csv: %1: %2\n")
                                  .arg(wod::ShellQuoted(input.Path), wod::ZeroIntervalNote()));
                ++skipped;
                break;
            case InputSummary::Kind::Summarized:
                if (!quiet) {
                    Print(stdout, QStringLiteral("%1: %2 frames\n")
                                      .arg(wod::ShellQuoted(input.Path))
                                      .arg(summary.Frames));
                }
                frames += summary.Frames;
                rows.push_back({input.Path, std::move(summary)});
                break;
        }
        EndIfInterrupted();
    });
    // By the time of the first frame; files of the same time stay in the order given.
    std::stable_sort(rows.begin(), rows.end(), [](const SummaryRow& a, const SummaryRow& b) {
        return a.Summary.Start < b.Summary.Start;
    });

    bool written = true;
    try {
        WriteMergeOutput(out,
                         [&](wod::ExportSink& sink) { WriteTable(rows, table, sink, portable); });
    } catch (const wod::DecodeFailure& failure) {
        PrintMergeError(out, failure);
        written = false;
    }
    EndIfInterrupted();
    Print(stderr, QStringLiteral("%1 files, %2 frames, %3 skipped\n")
                      .arg(rows.size())
                      .arg(frames)
                      .arg(skipped));
    return written && skipped == 0 ? kExitOk : kExitDecodeError;
}

}  // namespace wod2csv
