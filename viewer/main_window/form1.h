#pragma once

#include "decoding/decode_view.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QGroupBox;
class QLineEdit;
class QMessageBox;

namespace ftp {
class Form2;
}  // namespace ftp

namespace viewer {

class AllChannelsWindow;
class ChannelGrid;
class CommonDialog;
class Info;
class LineChart;
class ScrollBar;

// The main window: menus, the open command, the channel grid with the header fields, the chart
// of one channel and the frame selector. The decoder reaches it through the decode view.
class Form1 : public QMainWindow, public wod::DecodeView {
    Q_OBJECT

public:
    using MessageBoxFunction = std::function<void(const QString& title, const QString& text)>;

    static constexpr char kCaption[] = " Vexal WOD  Telemetry Decoder";
    // The satellite's WOD archive for 2009. The file dialog cannot browse an FTP address, so it
    // opens in the current folder.
    static constexpr char kWodArchive[] = "ftp://ftp.vexal.example.org/pub/wod/2009/";
    // One entry, shown as "WOD Files (*.*)", matching every file, names without a dot too.
    static constexpr char kWodFilter[] = "WOD Files (*.*) (*)";
    static constexpr char kErrorTitle[] = "Open Error";
    // The warning after a decode of a file that may be no WOD file, and its objectName.
    static constexpr char kCheckTitle[] = "Check File";
    static constexpr char kCheckName[] = "CheckFile";
    // Shown in the empty path field until a file has been opened.
    static constexpr char kPathHint[] = "Open a WOD file (Ctrl+O) or drop one here";

    explicit Form1(QWidget* parent = nullptr);
    ~Form1() override;

    // File, "Open File": the dialog, the calibration, then the decode of the chosen file.
    // Ignored while an earlier open command is still running.
    void OpenWodFile();
    // The same with the path already chosen (a dropped file, the command line).
    void OpenFile(const QString& path);
    // The same, then the selector moved to frame k of that file (the trend window's "Open This
    // Orbit").
    void OpenFileAtFrame(const QString& path, int frame);
    // OpenFile and OpenFileAtFrame started once the handler that asks for them has returned.
    // The decode runs the event loop once per frame; started inside a handler of a menu, a drop
    // or a dialog, it would let that object be deleted while the handler still runs. Every
    // entrance of the user's (the menus, a drop, the command line, the trend window) goes
    // through these.
    void QueueOpenFile(const QString& path);
    void QueueOpenFileAtFrame(const QString& path, int frame);
    bool Opening() const { return opening_; }
    const QString& OpenPath() const { return openPath_; }

    // Shows frame k of the tables; with k outside the valid frames no frame is shown.
    void ShowFrame(int k);
    // Highlights row i and plots its channel.
    void SelectChannel(int i);
    void PlotChannel(int i);

    CommonDialog& CommonDialog1() { return *commonDialog_; }
    // Replaces the modal message box of the error boxes (tests).
    void SetMessageBox(MessageBoxFunction messageBox) { messageBox_ = std::move(messageBox); }

    ChannelGrid& Grid() { return *grid_; }
    LineChart& Chart() { return *chart_; }
    ScrollBar& Selector() { return *selector_; }
    Info* InfoWindow() const { return info_; }
    AllChannelsWindow* AllChannels() const { return allChannels_; }

    // The decode view.
    void ClearValues() override;
    void SetBusy(bool on) override;
    void ShowStartTime(std::int32_t seconds) override;
    void ShowEndTime(std::int32_t seconds) override;
    void ShowInterval(std::int32_t seconds) override;
    void ShowChannelCount(std::int32_t n) override;
    void ShowChannelListText(const QString& text) override;
    void RefreshChannelCaptions() override;
    void YieldEvents() override;
    void ShowError(const QString& text) override;
    void DecodeFinished() override;
    void ShowExportOutcome(const wod::ExportOutcome& outcome) override;
    void DecodeFailed() override;

public slots:
    void ShowInfo();
    void ShowFtp();
    void ShowAllChannels();

signals:
    // A decode of the path is about to rewrite the tables.
    void DecodeStarting(const QString& path);
    // An open command has ended, with or without a decode.
    void OpenEnded();

protected:
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildMenus();
    void BuildTelemetryFrame(QWidget* client);
    void BuildChartFrame(QWidget* client);
    void BuildBottomStrip(QWidget* client);
    void RunOpen();
    void ShowFileChecks();
    void OnSelectorChange(int position);
    void OnOptionClick(int i);
    QString PositionText() const;
    [[noreturn]] static void ExitProgram();

    // The point size of the frame's time, whose field is taller than the others.
    static constexpr qreal kFrameTimePoints = 13.5;

    CommonDialog* commonDialog_;
    ChannelGrid* grid_ = nullptr;
    LineChart* chart_ = nullptr;
    ScrollBar* selector_ = nullptr;
    Info* info_ = nullptr;
    AllChannelsWindow* allChannels_ = nullptr;
    ftp::Form2* form2_ = nullptr;
    QGroupBox* telemetryFrame_ = nullptr;
    QGroupBox* chartFrame_ = nullptr;
    QLineEdit* positionField_ = nullptr;
    QLineEdit* channelListField_ = nullptr;
    QLineEdit* pathField_ = nullptr;
    QLineEdit* frameTimeField_ = nullptr;
    QLineEdit* startTimeField_ = nullptr;
    QLineEdit* endTimeField_ = nullptr;
    QLineEdit* intervalField_ = nullptr;
    QLineEdit* channelCountField_ = nullptr;
    MessageBoxFunction messageBox_;
    // The warning about the last file opened, while it is shown.
    QPointer<QMessageBox> checkBox_;
    QString openPath_;
    bool opening_ = false;
    // Whether the calibration load that began this open failed.
    bool placed_ = false;
};

}  // namespace viewer
