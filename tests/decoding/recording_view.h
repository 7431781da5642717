#pragma once

// A DecodeView for tests: records every call, in order, as one text each ("SetBusy(1)",
// "ShowStartTime(1259932255)", "ShowError(<text>)"), and behaves like the window where that
// matters: RefreshChannelCaptions() reads the records of the caption rows
// (ReadChannelCaptions()), so a channel number beyond the calibration table fails there as it does
// in the window.

#include "decoding/channel_captions.h"
#include "decoding/decode_failure.h"
#include "decoding/decode_view.h"
#include "decoding/telemetry_tables.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace wodtest {

class RecordingView : public wod::DecodeView {
public:
    void ClearValues() override { calls << "ClearValues"; }
    void SetBusy(bool on) override { calls << QString("SetBusy(%1)").arg(on ? 1 : 0); }
    void ShowStartTime(std::int32_t s) override { calls << QString("ShowStartTime(%1)").arg(s); }
    void ShowEndTime(std::int32_t s) override { calls << QString("ShowEndTime(%1)").arg(s); }
    void ShowInterval(std::int32_t s) override { calls << QString("ShowInterval(%1)").arg(s); }
    void ShowChannelCount(std::int32_t n) override {
        calls << QString("ShowChannelCount(%1)").arg(n);
    }
    void ShowChannelListText(const QString& text) override {
        calls << QString("ShowChannelListText(%1)").arg(text);
        channelListText = text;
    }
    void RefreshChannelCaptions() override {
        calls << "RefreshChannelCaptions";
        if (!checkCaptions) return;
        wod::ReadChannelCaptions(wod::Telemetry());
    }
    void YieldEvents() override {
        ++yields;
        if (recordYields) calls << "YieldEvents";
        if (onYield) onYield();
    }
    void ShowError(const QString& text) override {
        calls << QString("ShowError(%1)").arg(text);
        errors << text;
    }
    void DecodeFinished() override {
        calls << "DecodeFinished";
        ++finished;
    }

    // The calls other than YieldEvents, in order.
    QStringList calls;
    QStringList errors;
    QString channelListText;
    int yields = 0;
    int finished = 0;
    bool recordYields = false;
    bool checkCaptions = true;
    std::function<void()> onYield;
};

}  // namespace wodtest
