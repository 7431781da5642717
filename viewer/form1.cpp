/*
 * Builds the main window, opens telemetry files and shows their frames and channels. The dialog, a
 * given path and a drop all end in RunOpen, which passes this form to the decoder; the Show
 * methods, YieldEvents, DecodeFinished and DecodeFailed are the form's side of that work. The
 * decoded data stays in wod::Telemetry(), which the methods read when they need it. After a decode
 * hScroll1_ holds the current frame: chart clicks and OpenFileAtFrame move it, and its Change
 * signal leads to ShowFrame. opening_ spans a whole open, since events are still handled during
 * one.
 */
#include "viewer/form1.h"

#include "decoding/calibration_reader.h"
#include "decoding/path_bytes.h"
#include "decoding/telemetry_tables.h"
#include "decoding/date_time_text.h"
#include "decoding/wod_decoder.h"
#include "form2.h"
#include "viewer/all_channels_window.h"
#include "viewer/channel_grid.h"
#include "viewer/channel_list_tip.h"
#include "viewer/channel_plot.h"
#include "viewer/common_dialog.h"
#include "viewer/fitted_text.h"
#include "viewer/info_window.h"
#include "viewer/line_chart.h"
#include "viewer/orbit_trend_window.h"
#include "viewer/program_pictures.h"
#include "viewer/scroll_bar.h"
#include "viewer/window_placement.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPalette>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr QColor kFormBackground(224, 224, 224);
// The children are placed in fixed pixels inside this area and do not follow a change of it: the
// selector, for one, reaches to 704 + 89 = 793 across and 608 + 25 = 633 down.
constexpr int kClientWidth = 798;
constexpr int kClientHeight = 637;
constexpr qreal kFrameTimePoints = 13.5;

// Bold is taken off because the base is often the font of a group box, whose caption is bold.
QFont RegularFont(const QFont& base, qreal points = 8.25) {
    QFont font = base;
    font.setBold(false);
    font.setPointSizeF(points);
    return font;
}

QLabel* AddLabel(QWidget* parent, const QString& text, const QRect& geometry) {
    auto* label = new QLabel(parent);
    label->setGeometry(geometry);
    label->setFont(RegularFont(parent->font()));
    viewer::SetFittedText(*label, text);
    return label;
}

QLineEdit* AddField(QWidget* parent, const QString& name, const QRect& geometry,
                    bool readOnly = true) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setGeometry(geometry);
    field->setReadOnly(readOnly);
    field->setFont(RegularFont(parent->font()));
    field->setTextMargins(0, 0, 0, 0);
    return field;
}

void SetBackground(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

void FlattenField(QLineEdit* field) {
    field->setFrame(false);
    SetBackground(field, QPalette::Base, kFormBackground);
}

}  // namespace

// Qt::CustomizeWindowHint drops the default title bar hints, so only those listed count, and no
// minimise or maximise button is among them.
Form1::Form1(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                              Qt::MSWindowsFixedSizeDialogHint),
      commonDialog1_(new viewer::CommonDialog(this)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QLatin1String(kCaption));
    setWindowIcon(viewer::ProgramIcon());
    setFont(RegularFont(font()));
    SetBackground(this, QPalette::Window, kFormBackground);
    setAcceptDrops(true);

    BuildMenus();

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    client->setAutoFillBackground(true);
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);
    // Ties the window to its size hint, which follows from the client's fixed size and the menu
    // bar, so it cannot be resized by hand.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    auto* menuLine = new QFrame(client);
    menuLine->setFrameShape(QFrame::HLine);
    menuLine->setFrameShadow(QFrame::Sunken);
    menuLine->setGeometry(0, 0, kClientWidth, 2);

    // The chart has to exist before the bottom strip, which connects the chart's RowClicked to the
    // selector.
    BuildTelemetryFrame(client);
    BuildChartFrame(client);
    BuildBottomStrip(client);
    // Fixes the window's size before its platform window exists.
    layout()->activate();

    // ShowError calls this function. exec() runs its own event loop until the box is closed, so a
    // caller in the middle of a decode waits here while opening_ still keeps other opens out.
    messageBox_ = [this](const QString& title, const QString& text) {
        QString shown = text;
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        QMessageBox box(QMessageBox::Critical, title, shown, QMessageBox::Ok, this);
        box.exec();
    };
}

Form1::~Form1() = default;

void Form1::BuildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("MnuFile"));
    file->menuAction()->setObjectName(QStringLiteral("MnuFile"));

    QAction* ftpOpen = file->addAction(QStringLiteral("Open FTP"));
    ftpOpen->setObjectName(QStringLiteral("MnuFTPOpen"));
    ftpOpen->setEnabled(false);
    connect(ftpOpen, &QAction::triggered, this, &Form1::ShowFtp);

    QAction* open = file->addAction(QStringLiteral("Open File"));
    open->setObjectName(QStringLiteral("MenuFileOpen"));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(open, &QAction::triggered, this, &Form1::OpenWodFile);

    QAction* orbits = file->addAction(QStringLiteral("Open Orbits…"));
    orbits->setObjectName(QStringLiteral("MnuOpenOrbits"));
    orbits->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    connect(orbits, &QAction::triggered, this, [this] {
        viewer::OpenOrbitTrend(
            this, [this](const QString& path, int frame) { OpenFileAtFrame(path, frame); });
    });

    QAction* exit = file->addAction(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("MenuFileExit"));
    exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(exit, &QAction::triggered, this, &Form1::ExitProgram);

    QMenu* view = menuBar()->addMenu(QStringLiteral("View"));
    view->setObjectName(QStringLiteral("MnuView"));
    view->menuAction()->setObjectName(QStringLiteral("MnuView"));
    QAction* allChannels = view->addAction(QStringLiteral("All Channels"));
    allChannels->setObjectName(QStringLiteral("MnuAllChannels"));
    allChannels->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(allChannels, &QAction::triggered, this, &Form1::ShowAllChannels);

    QAction* info = menuBar()->addAction(QStringLiteral("Info"));
    info->setObjectName(QStringLiteral("MnuInfo"));
    info->setShortcut(QKeySequence(Qt::Key_F1));
    connect(info, &QAction::triggered, this, &Form1::ShowInfo);
}

void Form1::BuildTelemetryFrame(QWidget* client) {
    rom_ = new QGroupBox(QStringLiteral("Telemetry"), client);
    rom_->setObjectName(QStringLiteral("ROM"));
    QFont caption = RegularFont(font());
    caption.setBold(true);
    rom_->setFont(caption);
    rom_->setGeometry(0, 8, 793, 289);

    grid_ = new viewer::ChannelGrid(rom_);
    connect(&grid_->Options(), &viewer::RadioGroup::Click, this, &Form1::OnOptionClick);

    AddLabel(rom_, QStringLiteral("Start Time"), QRect(16, 216, 57, 17));
    text6_ = AddField(rom_, QStringLiteral("Text6"), QRect(80, 216, 113, 19));
    AddLabel(rom_, QStringLiteral("End Time"), QRect(16, 232, 57, 17));
    text7_ = AddField(rom_, QStringLiteral("Text7"), QRect(80, 232, 113, 19));
    AddLabel(rom_, QStringLiteral("Collection Interval"), QRect(296, 216, 97, 17));
    text8_ = AddField(rom_, QStringLiteral("Text8"), QRect(400, 216, 49, 19));
    AddLabel(rom_, QStringLiteral("Number of Channels"), QRect(296, 232, 105, 17));
    text9_ = AddField(rom_, QStringLiteral("Text9"), QRect(400, 232, 49, 19));

    text5_ = AddField(rom_, QStringLiteral("Text5"), QRect(512, 216, 257, 27));
    // Replaces the smaller font from AddField. ShowFrame passes the same point size to
    // SetFittedText, so the two belong together.
    text5_->setFont(RegularFont(font(), kFrameTimePoints));
    SetBackground(text5_, QPalette::Base, kFormBackground);

    AddLabel(rom_, QStringLiteral("Channels"), QRect(16, 256, 57, 17));
    text3_ = AddField(rom_, QStringLiteral("Text3"), QRect(80, 256, 689, 19), false);
    // A file dropped on the channel list opens like one dropped anywhere else on the window,
    // rather than pasting its path into the list.
    text3_->setAcceptDrops(false);
}

void Form1::BuildChartFrame(QWidget* client) {
    frame1_ = new QGroupBox(client);
    frame1_->setObjectName(QStringLiteral("Frame1"));
    QFont caption = RegularFont(font(), 9.75);
    caption.setBold(true);
    frame1_->setFont(caption);
    frame1_->setGeometry(0, 304, 793, 297);

    msChart1_ = new viewer::LineChart(frame1_);
    msChart1_->setObjectName(QStringLiteral("MSChart1"));
    msChart1_->setFont(RegularFont(font()));
    msChart1_->setGeometry(8, 16, 777, 273);
    msChart1_->setToolTip(QStringLiteral("graphical value"));
    // The chart prefers this text to its own times and labels. The range test is needed because
    // plotTimes_ is cleared before the chart's row count changes, as in PlotChannel.
    msChart1_->SetHoverText([this](int row) -> QString {
        if (row < 1 || row > static_cast<int>(plotTimes_.size())) return {};
        return wod::GeneralDateTimeText(
            wod::UnixToDate(plotTimes_[static_cast<std::size_t>(row - 1)]));
    });
}

void Form1::BuildBottomStrip(QWidget* client) {
    text4_ = AddField(client, QStringLiteral("Text4"), QRect(0, 608, 601, 19));
    FlattenField(text4_);
    SetBackground(text4_, QPalette::Text, QColor(128, 128, 128));
    text4_->setPlaceholderText(QLatin1String(kPathHint));

    text2_ = AddField(client, QStringLiteral("Text2"), QRect(616, 608, 81, 19));
    FlattenField(text2_);
    text2_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    hScroll1_ = new viewer::ScrollBar(client);
    hScroll1_->setObjectName(QStringLiteral("HScroll1"));
    hScroll1_->setGeometry(704, 608, 89, 25);
    // Range and position are set before the connection below, so that they do not reach
    // OnSelectorChange while the window is still being built.
    hScroll1_->SetMin(1);
    hScroll1_->SetPosition(1);
    hScroll1_->setEnabled(false);
    connect(hScroll1_, &viewer::ScrollBar::Change, this, &Form1::OnSelectorChange);
    // A click on the chart picks the frame through the selector, which then shows it.
    connect(msChart1_, &viewer::LineChart::RowClicked, hScroll1_, [this](int row) {
        if (hScroll1_->isEnabled()) hScroll1_->SetPosition(row);
    });
}

void Form1::OpenWodFile() {
    // The flag is set before the dialog, whose event loop could otherwise let a second open in.
    // RunOpen is what clears it, so it has to run for an empty file name too.
    if (opening_) return;
    opening_ = true;
    commonDialog1_->InitDir = QLatin1String(kWodArchive);
    commonDialog1_->Filter = QLatin1String(kWodFilter);
    commonDialog1_->FilterIndex = 1;
    commonDialog1_->ShowOpen();
    openPath_ = commonDialog1_->FileName();
    RunOpen();
}

void Form1::OpenFile(const QString& path) {
    if (opening_) return;
    opening_ = true;
    openPath_ = path;
    RunOpen();
}

void Form1::OpenFileAtFrame(const QString& path, int frame) {
    // Tested here as well, since OpenFile would return without a word and the checks below would
    // then look at the earlier file.
    if (opening_) return;
    OpenFile(path);
    // OpenFile returns only when the decode has ended, so the tables can be checked at once. With
    // a FrameCounter of 101 the selector runs to 100; a frame of 0 or 101 is ignored and the file
    // stays at its first frame.
    const wod::TelemetryTables& tables = wod::Telemetry();
    // Only after a decode that finished: the selector then runs over this file's frames.
    if (tables.DecodedPath == path && hScroll1_->isEnabled() &&
        hScroll1_->Max() == tables.FrameCounter - 1 && frame >= 1 && frame <= hScroll1_->Max()) {
        hScroll1_->SetPosition(frame);
    }
}

void Form1::RunOpen() {
    // Declared first, so its destructor runs last on every way out, also when an exception passes
    // through. A slot called directly by OpenEnded therefore still finds opening_ set and cannot
    // start another open.
    struct EndOfOpen {
        Form1& form;
        ~EndOfOpen() {
            // A failed decode ends before the completion steps that would restore it.
            form.SetBusy(false);
            form.opening_ = false;
        }
    } end{*this};
    // Done for each open, before the decode. A failure is only noted here and does not stop the
    // decode.
    calibrationFailedBefore_ = !wod::LoadCoefficients(*this);
    text4_->setText(openPath_);
    text4_->setToolTip(QString());
    if (!openPath_.isEmpty()) {
        commonDialog1_->FallbackDir = QFileInfo(openPath_).absolutePath();
        emit DecodeStarting(openPath_);
        wod::DecodeWodFile(openPath_, *this);
    }
    // Sent for an empty path as well, so an OpenEnded may come without a DecodeStarting before it.
    emit OpenEnded();
}

void Form1::ShowFrame(int k) {
    const wod::TelemetryTables& tables = wod::Telemetry();
    // Frames count from 1 and FrameCounter is one above the last valid one: 101 means frames 1 to
    // 100. FrameTable may be read only past this test.
    if (k < 1 || k > tables.FrameCounter - 1) {
        // No valid frame there: the slot holds a read past the end, or nothing of this file.
        text5_->clear();
        grid_->ClearValues();
        msChart1_->SetCursorRow(0);
        return;
    }
    msChart1_->SetCursorRow(k);
    const wod::FrameRecord& frame = tables.FrameTable[k];
    const std::optional<QDateTime> time = wod::UnixToDate(frame.Time);
    viewer::SetFittedText(
        *text5_,
        time ? QLocale().toString(*time, QStringLiteral("yyyy MMMM dd, hh:mm:ss")) : QString(),
        kFrameTimePoints);
    grid_->ShowValues(frame);
}

void Form1::SelectChannel(int i) {
    grid_->Highlight(i);
    PlotChannel(i);
}

void Form1::PlotChannel(int i) {
    plotTimes_.clear();
    // A grid row beyond those in use has no channel, so the caption and the chart are emptied
    // before ChannelList is read.
    if (i > grid_->ChannelRows()) {
        frame1_->setTitle(QString());
        msChart1_->SetRowCount(0);
        msChart1_->Draw();
        return;
    }
    const wod::TelemetryTables& tables = wod::Telemetry();
    frame1_->setTitle(viewer::ChartCaption(tables.CoefTable[tables.ChannelList[i]]));
    viewer::PlotRow(*msChart1_, i);
    // A copy, so that the hover times still belong to the plotted rows when the tables change.
    // Entry 0 holds row 1, as the hover text expects.
    for (int row = 1; row <= msChart1_->RowCount(); ++row)
        plotTimes_.push_back(tables.FrameTable[row].Time);
    viewer::DescribeRow(*msChart1_, i);
}

void Form1::OnOptionClick(int i) {
    // Highlight has already run when PlotChannel throws, so the chosen option stays marked above
    // an empty chart.
    try {
        SelectChannel(i);
    } catch (const wod::DecodeFailure&) {
        // A channel number beyond the calibration table has nothing to plot.
        frame1_->setTitle(QString());
        msChart1_->SetRowCount(0);
        msChart1_->Draw();
        plotTimes_.clear();
    }
}

QString Form1::PositionText() const {
    return QStringLiteral("#%1 / %2")
        .arg(hScroll1_->Position())
        .arg(wod::Telemetry().FrameCounter - 1);
}

void Form1::OnSelectorChange(int position) {
    text2_->setText(PositionText());
    // Position 0 names no frame: the position text is renewed, but the fields keep what they show.
    if (position > 0) ShowFrame(position);
}

void Form1::ClearValues() { grid_->ClearValues(); }

// The cursor is set on the window and not stacked, so switching it off twice does no harm, as
// after a good decode by DecodeFinished and again at the end of RunOpen.
void Form1::SetBusy(bool on) {
    if (on) {
        setCursor(Qt::WaitCursor);
    } else {
        unsetCursor();
    }
}

void Form1::ShowStartTime(std::int32_t seconds) {
    viewer::SetFittedText(*text6_, wod::GeneralDateTimeText(wod::UnixToDate(seconds)));
}

void Form1::ShowEndTime(std::int32_t seconds) {
    viewer::SetFittedText(*text7_, wod::GeneralDateTimeText(wod::UnixToDate(seconds)));
}

void Form1::ShowInterval(std::int32_t seconds) { text8_->setText(QString::number(seconds)); }

void Form1::ShowChannelCount(std::int32_t n) {
    text9_->setText(QString::number(n));
    grid_->LimitRows(n);
}

void Form1::ShowChannelListText(const QString& text) {
    text3_->setText(text);
    // Setting the text leaves the cursor at its end; moving it back brings the start of a long
    // list into view.
    text3_->setCursorPosition(0);
    viewer::SetChannelListTip(*text3_);
}

void Form1::RefreshChannelCaptions() { grid_->RefreshCaptions(); }

// Any slot of the window may run inside this call, in the middle of a decode. That is why the open
// methods test opening_ and why ExitProgram has to work from here.
void Form1::YieldEvents() { QCoreApplication::processEvents(); }

void Form1::ShowError(const QString& text) { messageBox_(QLatin1String(kErrorTitle), text); }

void Form1::DecodeFinished() {
    const int validFrames = wod::Telemetry().FrameCounter - 1;
    hScroll1_->setEnabled(true);
    SetBusy(false);
    // A new file starts at its first frame, so that the position text and the fields agree.
    hScroll1_->SetMin(1);
    // The range comes before the position, and FrameCounter - 1 is the last valid frame, the same
    // value that OpenFileAtFrame compares with Max().
    hScroll1_->SetMax(validFrames);
    hScroll1_->SetPosition(1);
    // Text, channel and frame are also set directly, so they are right even if the selector
    // already stood at 1 and had no change to report. ShowFrame comes last because it puts the
    // cursor on the chart that SelectChannel has just filled.
    text2_->setText(PositionText());
    text4_->setPlaceholderText(QString());
    grid_->Options().Check(1);
    SelectChannel(1);
    ShowFrame(1);
}

void Form1::ShowExportOutcome(const wod::ExportOutcome& outcome) {
    if (outcome.written) {
        // The outcome shows only as the tooltip of the path field, which RunOpen empties at the
        // start of each open.
        text4_->setToolTip(QStringLiteral("Exported to %1 (%2 bytes)")
                               .arg(outcome.path, QLocale().toString(outcome.bytes)));
    } else {
        text4_->setToolTip(QStringLiteral("Not exported: ") + outcome.reason);
    }
}

void Form1::DecodeFailed() {
    // Never another file's data beside this one's path: the header fields keep what the failed
    // decode wrote, everything that showed frames of the earlier file is emptied.
    plotTimes_.clear();
    frame1_->setTitle(QString());
    msChart1_->SetRowCount(0);
    msChart1_->Draw();
    text5_->clear();
    grid_->ClearValues();
    text2_->clear();
    // A disabled selector also turns off chart clicks and the jump in OpenFileAtFrame, which both
    // test it.
    hScroll1_->setEnabled(false);
    text4_->setToolTip(QStringLiteral("Not exported: the file could not be decoded"));
}

void Form1::ShowInfo() {
    if (info_ == nullptr) info_ = new viewer::Info(this);
    // Asked before show(), which makes it true. A window that was already visible may lie behind
    // others and has to be raised.
    const bool shown = info_->isVisible();
    info_->show();
    if (shown) info_->raise();
    info_->activateWindow();
}

void Form1::ShowAllChannels() {
    if (allChannels_ == nullptr) allChannels_ = new viewer::AllChannelsWindow(*this);
    const bool shown = allChannels_->isVisible();
    allChannels_->show();
    if (shown) allChannels_->raise();
    allChannels_->activateWindow();
}

void Form1::ShowFtp() {
    if (form2_ == nullptr) {
        form2_ = new ftp::Form2(this);
        // A widget with a parent would otherwise be drawn inside it. The flag is set before
        // show(), since changing window flags hides a widget.
        form2_->setWindowFlag(Qt::Window, true);
    }
    const bool shown = form2_->isVisible();
    form2_->show();
    if (shown) form2_->raise();
    form2_->activateWindow();
}

void Form1::ExitProgram() {
    // Ends the process here, also from inside a decode's yield: no window's closing handling
    // runs and the nested event processing does not resume.
    std::fflush(stdout);
    // std::_Exit() flushes no streams and runs no destructors or exit handlers, so the output is
    // flushed and the pending export discarded by hand first.
    std::fflush(stderr);
    wod::DiscardPendingExport();
    std::_Exit(EXIT_SUCCESS);
}

void Form1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only the first show centres the window; later ones leave it where the user has moved it.
    if (!placed_) {
        viewer::CentreOnScreen(*this);
        placed_ = true;
    }
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only a single local file is accepted. Without this acceptance Qt would not deliver the drop.
    if (urls.size() == 1 && urls.first().isLocalFile()) event->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent* event) {
    // Percent codes in the URL become single bytes, so %20 is a space and %FF stays the byte 255,
    // and PathFromBytes makes the path from them.
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile()) return;
    // The path's own bytes, also where they are not valid UTF-8 (toLocalFile() would replace
    // those, naming another file).
    const QString path = wod::PathFromBytes(
        QByteArray::fromPercentEncoding(urls.first().path(QUrl::FullyEncoded).toLatin1()));
    // The queued call holds its own copy of the path, as it runs after this handler has returned.
    // If another open is running by then, OpenFile ignores it.
    event->acceptProposedAction();
    // The decode yields to the event loop for a long while; the drag and drop ends first.
    QMetaObject::invokeMethod(
        this, [this, path] { OpenFile(path); }, Qt::QueuedConnection);
}
