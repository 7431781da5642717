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
    void ClearValues() override { Calls << "ClearValues"; }
    void SetBusy(bool on) override { Calls << QString("SetBusy(%1)").arg(on ? 1 : 0); }
    void ShowStartTime(std::int32_t s) override { Calls << QString("ShowStartTime(%1)").arg(s); }
    void ShowEndTime(std::int32_t s) override { Calls << QString("ShowEndTime(%1)").arg(s); }
    void ShowInterval(std::int32_t s) override { Calls << QString("ShowInterval(%1)").arg(s); }
    void ShowChannelCount(std::int32_t n) override {
        Calls << QString("ShowChannelCount(%1)").arg(n);
    }
    void ShowChannelListText(const QString& text) override {
        Calls << QString("ShowChannelListText(%1)").arg(text);
        ChannelListText = text;
    }
    void RefreshChannelCaptions() override {
        Calls << "RefreshChannelCaptions";
        if (!CheckCaptions) return;
        wod::ReadChannelCaptions(wod::Telemetry());
    }
    void YieldEvents() override {
        ++Yields;
        if (RecordYields) Calls << "YieldEvents";
        if (OnYield) OnYield();
    }
    void ShowError(const QString& text) override {
        Calls << QString("ShowError(%1)").arg(text);
        Errors << text;
    }
    void DecodeFinished() override {
        Calls << "DecodeFinished";
        ++Finished;
    }

    // The calls other than YieldEvents, in order.
    QStringList Calls;
    QStringList Errors;
    QString ChannelListText;
    int Yields = 0;
    int Finished = 0;
    bool RecordYields = false;
    bool CheckCaptions = true;
    std::function<void()> OnYield;
};

}  // namespace wodtest
