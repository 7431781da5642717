#pragma once

#include "decoding/silent_decode_view.h"

#include <QString>

namespace wod2csv {

// The decode view of the console converter: error boxes go to standard error, a finished decode
// is one line on standard output, and everything that only a window would show is dropped.
class ConsoleView : public wod::SilentDecodeView {
public:
    // Reads the records the window's caption rows would read, so that a channel number beyond
    // the calibration table fails here as it does there.
    void RefreshChannelCaptions() override;
    void ShowError(const QString& text) override;
    void DecodeFinished() override;
    // Once the calibration was loaded for the whole run, the decodes use it as it is.
    void LoadedCalibrationOnce() { calibrationLoaded_ = true; }
    void ShowExportOutcome(const wod::ExportOutcome& outcome) override { exported_ = outcome; }
    // The export goes to target instead of beside the input (-o DIR); empty: beside it.
    void SetExportTarget(const QString& target) { exportTarget_ = target; }
    // The options of a decode through this view: the calibration loaded once for the run as it
    // is, the export to the target set.
    wod::DecodeOptions Options() const;
    // No line per finished file (-q).
    void SetQuiet(bool quiet) { quiet_ = quiet; }
    // Where an interrupt that came while an export was being written ends the program.
    void YieldEvents() override;

    // Ctrl-C, SIGTERM and SIGHUP end the program at once, unless an export is being written:
    // then they end it at the next yield, once its temporary file is removed. Signals that are
    // ignored (nohup) stay ignored.
    static void CatchInterrupts();
    // Ends the program by the interrupt that came, if one did.
    static void EndIfInterrupted();

    int ErrorCount() const { return errors_; }
    int FinishedCount() const { return finished_; }

private:
    int errors_ = 0;
    int finished_ = 0;
    bool calibrationLoaded_ = false;
    bool quiet_ = false;
    QString exportTarget_;
    wod::ExportOutcome exported_;
};

}  // namespace wod2csv
