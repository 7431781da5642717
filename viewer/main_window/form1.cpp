/*
 * Builds the main window from widgets at fixed pixel positions, wires its menus, drops and
 * controls, and opens the secondary windows. The Build methods store the widgets in members, which
 * the decode view later fills. A file chosen by the "Open File" entry or by a drop is opened
 * through the event loop, because a decode processes events itself. Frames are picked through the
 * selector: a chart click sets its position, and its Change signal leads to OnSelectorChange. The
 * Info, All Channels and FTP windows are created on first use and then kept.
 */
#include "viewer/main_window/form1.h"

#include "decoding/date_time_text.h"
#include "decoding/path_bytes.h"
#include "decoding/wod_decoder.h"
#include "ftp/window/form2.h"
#include "viewer/all_channels/all_channels_window.h"
#include "viewer/chart/line_chart.h"
#include "viewer/main_window/channel_grid.h"
#include "viewer/main_window/info_window.h"
#include "viewer/main_window/server_browser.h"
#include "viewer/orbit_trend/orbit_trend_window.h"
#include "viewer/toolkit/common_dialog.h"
#include "viewer/toolkit/fitted_text.h"
#include "viewer/toolkit/program_pictures.h"
#include "viewer/toolkit/scroll_bar.h"
#include "viewer/toolkit/window_placement.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPalette>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

namespace viewer {

namespace {

constexpr QColor kFormBackground(224, 224, 224);
constexpr int kClientWidth = 798;
constexpr int kClientHeight = 637;

// Bold is switched off because the group boxes carry a bold font for their titles, and the
// controls derive their font from the parent's.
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
    SetFittedText(*label, text);
    return label;
}

QLineEdit* AddField(QWidget* parent, const QString& name, const QRect& geometry,
                    bool readOnly = true) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setGeometry(geometry);
    field->setReadOnly(readOnly);
    // A read-only field takes focus by a click only (to select and copy its text), so that Tab
    // goes to what can be changed.
    if (readOnly) field->setFocusPolicy(Qt::ClickFocus);
    field->setFont(RegularFont(parent->font()));
    field->setTextMargins(0, 0, 0, 0);
    return field;
}

// Changes one role in a copy of the widget's palette, so colours set earlier stay: pathField_
// keeps the background from FlattenField when its text turns grey.
void SetBackground(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

// Without a frame and in the form's own colour the field looks like plain text, yet its content
// can still be selected and copied.
void FlattenField(QLineEdit* field) {
    field->setFrame(false);
    SetBackground(field, QPalette::Base, kFormBackground);
}

}  // namespace

// The font is set before the parts are built, since RegularFont derives their fonts from font().
// BuildBottomStrip must follow BuildChartFrame because it connects chart_, which is null until
// then. messageBox_ is filled last, so ShowError must not be called before the constructor has
// ended.
Form1::Form1(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                              Qt::MSWindowsFixedSizeDialogHint),
      commonDialog_(new CommonDialog(this)) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QLatin1String(kCaption));
    setWindowIcon(ProgramIcon());
    setFont(RegularFont(font()));
    SetBackground(this, QPalette::Window, kFormBackground);
    setAcceptDrops(true);

    BuildMenus();

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    client->setAutoFillBackground(true);
    client->setFixedSize(kClientWidth, kClientHeight);
    setCentralWidget(client);
    // Makes the window take exactly the size its menu bar and the fixed client area need, so the
    // user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    auto* menuLine = new QFrame(client);
    menuLine->setFrameShape(QFrame::HLine);
    menuLine->setFrameShadow(QFrame::Sunken);
    menuLine->setGeometry(0, 0, kClientWidth, 2);

    BuildTelemetryFrame(client);
    BuildChartFrame(client);
    BuildBottomStrip(client);
    // Fixes the window's size before its platform window exists.
    layout()->activate();

    // exec() runs an event loop until the box is closed, so ShowError returns only then. The line
    // ends are changed in a copy, as the text comes by const reference.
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
    // Queued, as every entry that runs the event loop (a dialog, a decode): see QueueOpenFile.
    connect(open, &QAction::triggered, this, &Form1::OpenWodFile, Qt::QueuedConnection);

    QAction* orbits = file->addAction(QStringLiteral("Open Orbits…"));
    orbits->setObjectName(QStringLiteral("MnuOpenOrbits"));
    orbits->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    connect(
        orbits, &QAction::triggered, this,
        [this] {
            // Two deferred steps: the trend window is opened once the menu's handler has returned,
            // and the file it hands back is opened once this callback has returned.
            OpenOrbitTrend(this, [this](const QString& path, int frame) {
                QueueOpenFileAtFrame(path, frame);
            });
        },
        Qt::QueuedConnection);

    QAction* server = file->addAction(QStringLiteral("Open from Server…"));
    server->setObjectName(QStringLiteral("MnuOpenServer"));
    connect(server, &QAction::triggered, this, [this] {
        ShowServerBrowser(
            this, [this](const QString& path) { OpenFile(path); },
            [this](const QString& path, int frame) { OpenFileAtFrame(path, frame); });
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
    telemetryFrame_ = new QGroupBox(QStringLiteral("Telemetry"), client);
    telemetryFrame_->setObjectName(QStringLiteral("ROM"));
    QFont caption = RegularFont(font());
    caption.setBold(true);
    telemetryFrame_->setFont(caption);
    telemetryFrame_->setGeometry(0, 8, 793, 289);

    grid_ = new ChannelGrid(telemetryFrame_);
    connect(&grid_->Options(), &RadioGroup::Click, this, &Form1::OnOptionClick);

    AddLabel(telemetryFrame_, QStringLiteral("Start Time"), QRect(16, 216, 57, 17));
    startTimeField_ = AddField(telemetryFrame_, QStringLiteral("Text6"), QRect(80, 216, 113, 19));
    AddLabel(telemetryFrame_, QStringLiteral("End Time"), QRect(16, 232, 57, 17));
    endTimeField_ = AddField(telemetryFrame_, QStringLiteral("Text7"), QRect(80, 232, 113, 19));
    AddLabel(telemetryFrame_, QStringLiteral("Collection Interval"), QRect(296, 216, 97, 17));
    intervalField_ = AddField(telemetryFrame_, QStringLiteral("Text8"), QRect(400, 216, 49, 19));
    AddLabel(telemetryFrame_, QStringLiteral("Number of Channels"), QRect(296, 232, 105, 17));
    channelCountField_ =
        AddField(telemetryFrame_, QStringLiteral("Text9"), QRect(400, 232, 49, 19));

    frameTimeField_ = AddField(telemetryFrame_, QStringLiteral("Text5"), QRect(512, 216, 257, 27));
    // Replaces the font AddField chose. ShowFrame fits its text with the same kFrameTimePoints, so
    // the two must agree.
    frameTimeField_->setFont(RegularFont(font(), kFrameTimePoints));
    SetBackground(frameTimeField_, QPalette::Base, kFormBackground);

    AddLabel(telemetryFrame_, QStringLiteral("Channels"), QRect(16, 256, 57, 17));
    // Made with readOnly false, so Tab reaches it and its text can be edited; the next
    // ShowChannelListText overwrites whatever was typed.
    channelListField_ =
        AddField(telemetryFrame_, QStringLiteral("Text3"), QRect(80, 256, 689, 19), false);
    // A file dropped on the channel list opens like one dropped anywhere else on the window,
    // rather than pasting its path into the list.
    channelListField_->setAcceptDrops(false);
}

void Form1::BuildChartFrame(QWidget* client) {
    // Has no title until PlotChannel sets the caption of the plotted channel.
    chartFrame_ = new QGroupBox(client);
    chartFrame_->setObjectName(QStringLiteral("Frame1"));
    QFont caption = RegularFont(font(), 9.75);
    caption.setBold(true);
    chartFrame_->setFont(caption);
    chartFrame_->setGeometry(0, 304, 793, 297);

    chart_ = new LineChart(chartFrame_);
    chart_->setObjectName(QStringLiteral("MSChart1"));
    chart_->setFont(RegularFont(font()));
    chart_->setGeometry(8, 16, 777, 273);
    chart_->setToolTip(QStringLiteral("graphical value"));
}

void Form1::BuildBottomStrip(QWidget* client) {
    pathField_ = AddField(client, QStringLiteral("Text4"), QRect(0, 608, 601, 19));
    FlattenField(pathField_);
    SetBackground(pathField_, QPalette::Text, QColor(128, 128, 128));
    // DecodeFinished removes this hint, so it does not come back after a successful decode, even
    // when an empty path is set later.
    pathField_->setPlaceholderText(QLatin1String(kPathHint));

    positionField_ = AddField(client, QStringLiteral("Text2"), QRect(616, 608, 81, 19));
    FlattenField(positionField_);
    positionField_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    selector_ = new ScrollBar(client);
    selector_->setObjectName(QStringLiteral("HScroll1"));
    selector_->setGeometry(704, 608, 89, 25);
    // Range and position are set before the Change signal is connected, so no frame is looked up
    // while the window is being built.
    selector_->SetMin(1);
    selector_->SetPosition(1);
    // DecodeFinished enables it and sets its range to the file's frames; DecodeFailed disables it
    // again.
    selector_->setEnabled(false);
    connect(selector_, &ScrollBar::Change, this, &Form1::OnSelectorChange);
    // A click on the chart picks the frame through the selector, which then shows it.
    connect(chart_, &LineChart::RowClicked, selector_, [this](int row) {
        // Chart rows and selector positions share one numbering, so the row is used as it is.
        // While the selector is disabled there is no frame to pick and the click is ignored.
        if (selector_->isEnabled()) selector_->SetPosition(row);
    });
}

void Form1::ShowInfo() {
    if (info_ == nullptr) info_ = new Info(this);
    // Read before show(), after which it would be true in either case. A window that was already
    // open needs raise(), as show() does not bring it forward.
    const bool shown = info_->isVisible();
    info_->show();
    if (shown) info_->raise();
    info_->activateWindow();
}

void Form1::ShowAllChannels() {
    if (allChannels_ == nullptr) allChannels_ = new AllChannelsWindow(*this);
    const bool shown = allChannels_->isVisible();
    allChannels_->show();
    if (shown) allChannels_->raise();
    allChannels_->activateWindow();
}

void Form1::ShowFtp() {
    if (form2_ == nullptr) {
        form2_ = new ftp::Form2(this);
        // A plain widget with a parent would be drawn inside the form; the flag makes it a window
        // of its own. It is set at creation, since changing window flags hides a widget already
        // shown.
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
    // _Exit neither flushes the streams nor runs destructors or atexit handlers, so the output and
    // the pending export have to be dealt with before it.
    std::fflush(stderr);
    wod::DiscardPendingExport();
    std::_Exit(EXIT_SUCCESS);
}

void Form1::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Centres the window only at its first showing, so that one hidden and shown again stays where
    // the user has moved it.
    if (!placed_) {
        CentreOnScreen(*this);
        placed_ = true;
    }
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // The size is tested first, because first() must not be called on an empty list, which is what
    // urls() gives for data without URLs. Unless the drag is accepted here, no drop follows.
    if (urls.size() == 1 && urls.first().isLocalFile()) event->acceptProposedAction();
}

// The path is fetched fully percent-encoded, so it is plain ASCII and toLatin1() loses nothing;
// decoding it then yields the raw bytes, with %E9 giving the single byte 0xE9.
void Form1::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile()) return;
    // The path's own bytes, also where they are not valid UTF-8 (toLocalFile() would replace
    // those, naming another file).
    const QString path = wod::PathFromBytes(
        QByteArray::fromPercentEncoding(urls.first().path(QUrl::FullyEncoded).toLatin1()));
    event->acceptProposedAction();
    // The decode yields to the event loop for a long while; the drag and drop ends first.
    QueueOpenFile(path);
}

}  // namespace viewer
