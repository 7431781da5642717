#pragma once

#include "decoding/decode_failure.h"

#include <optional>

namespace wodtest {

// The kind of the decoding failure that body throws; nothing when it returns.
template <typename Body>
std::optional<wod::FailureKind> FailureKindOf(Body&& body) {
    try {
        body();
    } catch (const wod::DecodeFailure& failure) {
        return failure.Kind();
    }
    return std::nullopt;
}

}  // namespace wodtest
