#pragma once

#include "decoding/csv_export_file.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace wod {

// How the export step of a decode ended.
struct ExportOutcome {
    bool Written = false;
    QString Path;      // where it was written
    qint64 Bytes = 0;  // its size
    QString Reason;    // why it was not written
};

// Opens the sink an export is written to, given the path it would have beside the input.
using ExportOpener = std::function<std::unique_ptr<ExportSink>(const QString& exportPath)>;

// What the decoding operations need from whoever shows their progress. The decoder reaches its
// caller through this and nothing else.
class DecodeView {
public:
    virtual ~DecodeView() = default;

    // Empty the value fields of the caption rows.
    virtual void ClearValues() = 0;
    // Busy pointer on or off.
    virtual void SetBusy(bool on) = 0;
    virtual void ShowStartTime(std::int32_t seconds) = 0;
    virtual void ShowEndTime(std::int32_t seconds) = 0;
    virtual void ShowInterval(std::int32_t seconds) = 0;
    virtual void ShowChannelCount(std::int32_t n) = 0;
    // The channel list as hexadecimal text ("01 02 1A ").
    virtual void ShowChannelListText(const QString& text) = 0;
    // Rebuild the row captions from ChannelList and CoefTable. May throw DecodeFailure (a
    // channel number beyond the calibration table); the calibration reader reports it.
    virtual void RefreshChannelCaptions() = 0;
    // Let pending events run, then return. Called once per decoded frame.
    virtual void YieldEvents() = 0;
    // Show the error box "Open Error" with the given three-line text.
    virtual void ShowError(const QString& text) = 0;
    // The completion steps after a successful decode and export. May throw DecodeFailure.
    virtual void DecodeFinished() = 0;

    // How the export step ended; told before the completion steps run.
    virtual void ShowExportOutcome(const ExportOutcome&) {}
    // The decode failed before its export: nothing of this file may be shown as decoded. The
    // error has been shown.
    virtual void DecodeFailed() {}
};

// The choices of whoever starts a decode. The defaults are those of the open command as the
// decoding core alone knows it: the calibration loaded again, a failed export ending the decode,
// the export written beside the input.
struct DecodeOptions {
    // Whether the decode loads the calibration again. A caller that loaded it once for a whole
    // run says no, and the decode only has the captions rebuilt from the records loaded.
    bool ReloadsCalibration = true;
    // A calibration load of this open failed before the decode began. Either that or the
    // decode's own load failing skips the export, so that an earlier export stays.
    bool CalibrationFailedBefore = false;
    // Whether the completion steps still run once a failed export's error has been shown, so
    // that a file that decoded is shown although it could not be exported.
    bool FinishesWithoutExport = false;
    // Where the export goes: the file at exportPath when empty; else what this opens (a sink in
    // memory, when fuzzing; another folder).
    ExportOpener OpenExport;
};

}  // namespace wod
