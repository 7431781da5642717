#include "decoding/sample_conversion.h"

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
    for (std::uint32_t raw = 1; raw <= 65535; ++raw) {
        (void)conversion_detail::HighPowersOf(static_cast<std::uint16_t>(raw));
    }
}

}  // namespace wod
