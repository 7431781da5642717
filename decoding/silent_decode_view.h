#pragma once

#include "decoding/decode_view.h"

#include <QString>

#include <cstdint>

namespace wod {

// A decode view that shows nothing: the base of views that care about a few of the operations
// only.
class SilentDecodeView : public DecodeView {
public:
    void ClearValues() override {}
    void SetBusy(bool) override {}
    void ShowStartTime(std::int32_t) override {}
    void ShowEndTime(std::int32_t) override {}
    void ShowInterval(std::int32_t) override {}
    void ShowChannelCount(std::int32_t) override {}
    void ShowChannelListText(const QString&) override {}
    void RefreshChannelCaptions() override {}
    void YieldEvents() override {}
    void ShowError(const QString&) override {}
    void DecodeFinished() override {}
};

}  // namespace wod
