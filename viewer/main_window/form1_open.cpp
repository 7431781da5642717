#include "viewer/main_window/form1.h"

#include "decoding/calibration_reader.h"
#include "decoding/date_time_text.h"
#include "decoding/file_checks.h"
#include "decoding/telemetry_tables.h"
#include "decoding/wod_decoder.h"
#include "viewer/chart/channel_plot.h"
#include "viewer/chart/line_chart.h"
#include "viewer/main_window/channel_grid.h"
#include "viewer/main_window/channel_list_tip.h"
#include "viewer/toolkit/common_dialog.h"
#include "viewer/toolkit/fitted_text.h"
#include "viewer/toolkit/radio_group.h"
#include "viewer/toolkit/scroll_bar.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>

// The main window's open command and its decode view: what a decode shows in the header
// fields, the grid, the chart and the frame selector.
namespace viewer {

void Form1::OpenWodFile() {
    if (opening_) return;
    opening_ = true;
    commonDialog_->InitDir = QLatin1String(kWodArchive);
    commonDialog_->Filter = QLatin1String(kWodFilter);
    commonDialog_->FilterIndex = 1;
    commonDialog_->ShowOpen();
    openPath_ = commonDialog_->FileName();
    RunOpen();
}

void Form1::OpenFile(const QString& path) {
    if (opening_) return;
    opening_ = true;
    openPath_ = path;
    RunOpen();
}

void Form1::OpenFileAtFrame(const QString& path, int frame) {
    if (opening_) return;
    OpenFile(path);
    const wod::TelemetryTables& tables = wod::Telemetry();
    // Only after a decode that finished: the selector then runs over this file's frames.
    if (tables.DecodedPath == path && selector_->isEnabled() &&
        selector_->Max() == tables.FrameCounter - 1 && frame >= 1 && frame <= selector_->Max()) {
        selector_->SetPosition(frame);
    }
}

void Form1::QueueOpenFile(const QString& path) {
    QMetaObject::invokeMethod(
        this, [this, path] { OpenFile(path); }, Qt::QueuedConnection);
}

void Form1::QueueOpenFileAtFrame(const QString& path, int frame) {
    QMetaObject::invokeMethod(
        this, [this, path, frame] { OpenFileAtFrame(path, frame); }, Qt::QueuedConnection);
}

void Form1::RunOpen() {
    struct EndOfOpen {
        Form1& Form;
        ~EndOfOpen() {
            // A failed decode ends before the completion steps that would restore it.
            Form.SetBusy(false);
            Form.opening_ = false;
        }
    } end{*this};
    // It spoke of the file before.
    if (checkBox_) checkBox_->close();
    wod::DecodeOptions options;
    options.CalibrationFailedBefore = !wod::LoadCoefficients(*this);
    // A file that decoded is shown even when its export failed.
    options.FinishesWithoutExport = true;
    pathField_->setText(openPath_);
    pathField_->setToolTip(QString());
    if (!openPath_.isEmpty()) {
        commonDialog_->FallbackDir = QFileInfo(openPath_).absolutePath();
        emit DecodeStarting(openPath_);
        wod::DecodeWodFile(openPath_, *this, options);
    }
    emit OpenEnded();
    if (!openPath_.isEmpty()) ShowFileChecks();
}

void Form1::ShowFileChecks() {
    const wod::TelemetryTables& tables = wod::Telemetry();
    // Only after the completion steps: a decode that failed has said so itself.
    if (tables.LastDecode.Path != openPath_ || tables.LastDecode.Failure) return;
    const std::vector<wod::FileCheck> checks = wod::CheckDecodedFile(tables);
    if (checks.empty()) return;
    // Not run in a loop of its own: the open command returns while the warning is shown.
    auto* box = new QMessageBox(QMessageBox::Warning, QLatin1String(kCheckTitle),
                                wod::CheckFileMessage(checks), QMessageBox::Ok, this);
    box->setObjectName(QLatin1String(kCheckName));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    checkBox_ = box;
}

void Form1::ShowFrame(int k) {
    const wod::TelemetryTables& tables = wod::Telemetry();
    if (k < 1 || k > tables.FrameCounter - 1) {
        // No valid frame there: the slot holds a read past the end, or nothing of this file.
        frameTimeField_->clear();
        grid_->ClearValues();
        chart_->SetCursorRow(0);
        return;
    }
    chart_->SetCursorRow(k);
    const wod::FrameRecord& frame = tables.FrameTable[k];
    const std::optional<QDateTime> time = wod::UnixToDate(frame.Time);
    SetFittedText(
        *frameTimeField_,
        time ? QLocale().toString(*time, QStringLiteral("yyyy MMMM dd, hh:mm:ss")) : QString(),
        kFrameTimePoints);
    grid_->ShowValues(frame);
}

void Form1::SelectChannel(int i) {
    grid_->Highlight(i);
    PlotChannel(i);
}

void Form1::PlotChannel(int i) {
    if (i > grid_->ChannelRows()) {
        chartFrame_->setTitle(QString());
        chart_->SetRowCount(0);
        chart_->Draw();
        return;
    }
    const wod::TelemetryTables& tables = wod::Telemetry();
    chartFrame_->setTitle(ChartCaption(tables.CoefTable[tables.ChannelList[i]]));
    PlotRow(*chart_, i);
    DescribeRow(*chart_, i);
}

void Form1::OnOptionClick(int i) {
    try {
        SelectChannel(i);
    } catch (const wod::DecodeFailure&) {
        // A channel number beyond the calibration table has nothing to plot.
        chartFrame_->setTitle(QString());
        chart_->SetRowCount(0);
        chart_->Draw();
    }
}

QString Form1::PositionText() const {
    return QStringLiteral("#%1 / %2")
        .arg(selector_->Position())
        .arg(wod::Telemetry().FrameCounter - 1);
}

void Form1::OnSelectorChange(int position) {
    positionField_->setText(PositionText());
    if (position > 0) ShowFrame(position);
}

void Form1::ClearValues() { grid_->ClearValues(); }

void Form1::SetBusy(bool on) {
    if (on) {
        setCursor(Qt::WaitCursor);
    } else {
        unsetCursor();
    }
}

void Form1::ShowStartTime(std::int32_t seconds) {
    SetFittedText(*startTimeField_, wod::GeneralDateTimeText(wod::UnixToDate(seconds)));
}

void Form1::ShowEndTime(std::int32_t seconds) {
    SetFittedText(*endTimeField_, wod::GeneralDateTimeText(wod::UnixToDate(seconds)));
}

void Form1::ShowInterval(std::int32_t seconds) {
    intervalField_->setText(QString::number(seconds));
}

void Form1::ShowChannelCount(std::int32_t n) {
    channelCountField_->setText(QString::number(n));
    grid_->LimitRows(n);
}

void Form1::ShowChannelListText(const QString& text) {
    channelListField_->setText(text);
    channelListField_->setCursorPosition(0);
    SetChannelListTip(*channelListField_);
}

void Form1::RefreshChannelCaptions() { grid_->RefreshCaptions(); }

void Form1::YieldEvents() { QCoreApplication::processEvents(); }

void Form1::ShowError(const QString& text) { messageBox_(QLatin1String(kErrorTitle), text); }

void Form1::DecodeFinished() {
    const int validFrames = wod::Telemetry().FrameCounter - 1;
    selector_->setEnabled(true);
    SetBusy(false);
    // A new file starts at its first frame, so that the position text and the fields agree.
    selector_->SetMin(1);
    selector_->SetMax(validFrames);
    selector_->SetPosition(1);
    positionField_->setText(PositionText());
    pathField_->setPlaceholderText(QString());
    grid_->Options().Check(1);
    SelectChannel(1);
    ShowFrame(1);
}

void Form1::ShowExportOutcome(const wod::ExportOutcome& outcome) {
    if (outcome.Written) {
        pathField_->setToolTip(QStringLiteral("Exported to %1 (%2 bytes)")
                                   .arg(outcome.Path, QLocale().toString(outcome.Bytes)));
    } else {
        pathField_->setToolTip(QStringLiteral("Not exported: ") + outcome.Reason);
    }
}

void Form1::DecodeFailed() {
    // Never another file's data beside this one's path: the header fields keep what the failed
    // decode wrote, everything that showed frames of the earlier file is emptied.
    chartFrame_->setTitle(QString());
    chart_->SetRowCount(0);
    chart_->Draw();
    frameTimeField_->clear();
    grid_->ClearValues();
    positionField_->clear();
    selector_->setEnabled(false);
    pathField_->setToolTip(QStringLiteral("Not exported: the file could not be decoded"));
}

}  // namespace viewer
