#include "viewer/all_channels/all_channels_window.h"

#include "decoding/channel_limits.h"
#include "decoding/date_time_text.h"
#include "decoding/file_report.h"
#include "decoding/limit_excursions.h"
#include "decoding/telemetry_tables.h"
#include "viewer/all_channels/channel_cell_delegate.h"
#include "viewer/all_channels/channel_table_model.h"
#include "viewer/all_channels/channel_table_view.h"
#include "viewer/all_channels/file_report_view.h"
#include "viewer/chart/channel_plot.h"
#include "viewer/chart/line_chart.h"
#include "viewer/main_window/channel_grid.h"
#include "viewer/main_window/form1.h"
#include "viewer/toolkit/scroll_bar.h"
#include "viewer/toolkit/window_placement.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QSplitter>
#include <QStringList>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <utility>

namespace viewer {

namespace {

// Starting widths of the table's columns, in the order of ChannelTableModel's columns.
// The Limits column takes the room the description gave up: all of them fit the window's
// starting width, so that it opens without a horizontal scroll bar.
constexpr std::array<int, ChannelTableModel::kColumns> kColumnWidths{32, 36, 36, 64, 130, 52, 100,
                                                                     48, 94, 84, 84, 84,  80};

// The File tab lists at most this many excursions, then says how many more there are.
constexpr std::size_t kExcursionsListed = 200;

}  // namespace

AllChannelsWindow::AllChannelsWindow(Form1& form)
    : QWidget(&form, Qt::Window),
      form_(form),
      tabs_(new QTabWidget(this)),
      filter_(new QLineEdit),
      limitsOnly_(new QCheckBox(QStringLiteral("Out of limits only"))),
      limitsError_(new QLabel),
      frame_(new QLineEdit),
      table_(new ChannelTableView),
      caption_(new QLabel),
      lanesNote_(new QLabel),
      chart_(new LineChart),
      report_(new FileReportView),
      model_(new ChannelTableModel(this)),
      sorted_(new ChannelSortFilter(model_, this)),
      copy_(new QAction(QStringLiteral("Copy Rows"), this)) {
    // The main window's type and colours, so that the two read as one program.
    setAttribute(Qt::WA_WindowPropagation);
    setObjectName(QStringLiteral("AllChannels"));
    setWindowTitle(QLatin1String(kCaption));
    resize(1040, 760);
    // Set here, the window's minimum size never follows its contents; on platforms that cannot
    // pass size limits on (offscreen), each change would warn.
    setMinimumSize(560, 400);

    filter_->setObjectName(QStringLiteral("ChannelFilter"));
    filter_->setPlaceholderText(QStringLiteral("Filter by name, identifier or number"));
    filter_->setClearButtonEnabled(true);
    filter_->setToolTip(
        QStringLiteral("Shows the channels whose name or identifier holds the text, or whose "
                       "number it is (decimal, or hexadecimal as 1A or 0x1A)"));
    connect(filter_, &QLineEdit::textChanged, this, &AllChannelsWindow::OnFilterEdited);

    limitsOnly_->setObjectName(QStringLiteral("LimitsOnly"));
    limitsOnly_->setToolTip(
        QStringLiteral("Shows only the channels that went out of their limits in this file"));
    connect(limitsOnly_, &QCheckBox::toggled, this, &AllChannelsWindow::OnLimitsOnlyToggled);

    limitsError_->setObjectName(QStringLiteral("LimitsError"));
    limitsError_->setWordWrap(true);
    limitsError_->setTextFormat(Qt::PlainText);
    limitsError_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    {
        QPalette palette = limitsError_->palette();
        palette.setColor(QPalette::WindowText, QColor(160, 0, 0));
        limitsError_->setPalette(palette);
    }
    limitsError_->hide();

    // A read-only field rather than a label: a new text does not lay the window out again, which
    // would cost a selector step several times its own work.
    frame_->setObjectName(QStringLiteral("FramePosition"));
    frame_->setReadOnly(true);
    frame_->setFrame(false);
    frame_->setFocusPolicy(Qt::NoFocus);
    {
        QPalette palette = frame_->palette();
        palette.setColor(QPalette::Base, palette.color(QPalette::Window));
        frame_->setPalette(palette);
    }

    table_->setObjectName(QStringLiteral("ChannelTable"));
    table_->setModel(sorted_);
    table_->setItemDelegate(new ChannelCellDelegate(table_));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSortingEnabled(true);
    table_->sortByColumn(ChannelTableModel::kPosition, Qt::AscendingOrder);
    table_->setAlternatingRowColors(true);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    for (int column = 0; column < ChannelTableModel::kColumns; ++column)
        table_->setColumnWidth(column, kColumnWidths[static_cast<std::size_t>(column)]);
    table_->setToolTip(QString());

    copy_->setObjectName(QStringLiteral("CopyRows"));
    copy_->setShortcut(QKeySequence::Copy);
    copy_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy_, &QAction::triggered, this, [this] { (void)CopySelectedRows(); });
    table_->addAction(copy_);
    table_->setContextMenuPolicy(Qt::ActionsContextMenu);

    connect(static_cast<ChannelTableView*>(table_), &ChannelTableView::ChoiceChanged, this,
            &AllChannelsWindow::OnChoiceChanged);
    connect(table_, &QTableView::doubleClicked, this, &AllChannelsWindow::OnDoubleClicked);

    caption_->setObjectName(QStringLiteral("ChannelChartCaption"));
    QFont bold = caption_->font();
    bold.setBold(true);
    caption_->setFont(bold);
    lanesNote_->setObjectName(QStringLiteral("ChannelChartLanesNote"));
    lanesNote_->hide();
    chart_->setObjectName(QStringLiteral("ChannelChart"));
    // A click on this chart picks the frame through the main window's selector, as one on the
    // main chart does; this window then follows the selector.
    connect(chart_, &LineChart::RowClicked, this, [this](int row) {
        if (form_.Selector().isEnabled()) form_.Selector().SetPosition(row);
    });

    auto* top = new QHBoxLayout;
    top->addWidget(filter_, 1);
    top->addWidget(limitsOnly_);
    top->addSpacing(12);
    top->addWidget(frame_, 1);

    auto* chartBox = new QWidget;
    auto* chartLayout = new QVBoxLayout(chartBox);
    chartLayout->setContentsMargins(0, 4, 0, 0);
    auto* captionLine = new QHBoxLayout;
    captionLine->addWidget(caption_, 1);
    captionLine->addWidget(lanesNote_);
    chartLayout->addLayout(captionLine);
    chartLayout->addWidget(chart_, 1);

    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(table_);
    splitter->addWidget(chartBox);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);

    auto* channels = new QWidget;
    channels->setObjectName(QStringLiteral("ChannelsPage"));
    auto* channelsLayout = new QVBoxLayout(channels);
    channelsLayout->addLayout(top);
    channelsLayout->addWidget(limitsError_);
    channelsLayout->addWidget(splitter, 1);

    tabs_->setObjectName(QStringLiteral("AllChannelsTabs"));
    tabs_->addTab(channels, QStringLiteral("Channels"));
    tabs_->addTab(report_, QStringLiteral("File"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(tabs_);

    connect(&form_, &Form1::DecodeStarting, this, &AllChannelsWindow::OnDecodeStarting);
    connect(&form_, &Form1::OpenEnded, this, &AllChannelsWindow::OnOpenEnded);
    connect(&form_.Selector(), &ScrollBar::Change, this, &AllChannelsWindow::FollowFrame);

    connect(tabs_, &QTabWidget::currentChanged, this, &AllChannelsWindow::OnTabChanged);

    RefreshRows();
    ShowReport();
}

QString AllChannelsWindow::ChartCaption() const { return caption_->text(); }

QString AllChannelsWindow::FrameText() const { return frame_->text(); }

QString AllChannelsWindow::CopySelectedRows() {
    if (table_->selectionModel()->selectedRows().isEmpty()) return {};
    const QString text = SelectedRowsText(*table_->selectionModel());
    QApplication::clipboard()->setText(text);
    return text;
}

void AllChannelsWindow::OnDecodeStarting(const QString& path) {
    // What the rows show is about to be overwritten; they come back once the decode has ended.
    decodeRan_ = true;
    model_->Clear();
    ClearChart();
    ShowFramePosition();
    report_->ShowNote(QStringLiteral("decoding ") + path);
    excursionsDue_ = false;
}

void AllChannelsWindow::OnOpenEnded() {
    RefreshRows();
    if (decodeRan_) ShowReport();
    decodeRan_ = false;
}

void AllChannelsWindow::OnTabChanged() {
    if (excursionsDue_ && tabs_->currentWidget() == report_) ShowReport();
}

void AllChannelsWindow::ShowReport() {
    excursionsDue_ = tabs_->currentWidget() != report_ && !model_->FileExcursions().empty();
    if (excursionsDue_) {
        report_->Show(wod::GatherFileReport(wod::Telemetry()));
        return;
    }
    std::vector<wod::FileReportLine> lines;
    const std::vector<wod::LimitExcursion>& excursions = model_->FileExcursions();
    const wod::CoefTableType& calibration = wod::Telemetry().CoefTable;
    for (std::size_t i = 0; i < excursions.size() && i < kExcursionsListed; ++i) {
        const wod::LimitExcursion& e = excursions[i];
        lines.push_back(
            {QStringLiteral("Excursion"), wod::ExcursionText(e, calibration[e.Channel].Name)});
    }
    if (excursions.size() > kExcursionsListed) {
        lines.push_back(
            {QStringLiteral("Excursions"),
             QStringLiteral("%1 more not listed").arg(excursions.size() - kExcursionsListed)});
    }
    report_->Show(wod::GatherFileReport(wod::Telemetry()), lines);
}

void AllChannelsWindow::RefreshRows() {
    if (wod::Telemetry().FramesComplete) {
        // Read afresh for every file, so that an edit of the limits counts at the next open; a
        // file that cannot be used is said here, and none of it is used.
        const wod::LimitsRead limits = wod::ReadDefaultLimits();
        model_->SetLimits(limits.Limits);
        limitsError_->setText(
            limits.Error ? QStringLiteral("Limits not used: ") + limits.Error->Text() : QString());
        limitsError_->setVisible(limits.Error.has_value());
        model_->Rebuild();
    } else {
        model_->Clear();
    }
    model_->SetFrame(form_.Selector().Position());
    ShowFramePosition();
    // A new file is drawn anew even where the same row stays selected.
    ClearChart();
    SelectPosition(chosen_);
}

void AllChannelsWindow::SelectPosition(int position) {
    QModelIndex index = sorted_->mapFromSource(model_->index(position - 1, 0));
    if (!index.isValid()) index = sorted_->index(0, 0);
    if (!index.isValid()) return;
    table_->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table_->scrollTo(index);
    // Selecting the row that was already current raises no change.
    const int chosen = model_->Position(sorted_->mapToSource(index).row());
    if (plottedPositions_ != std::vector<int>{chosen}) Plot({chosen});
}

void AllChannelsWindow::FollowFrame(int position) {
    model_->SetFrame(position);
    chart_->SetCursorRow(plotted_ > 0 ? position : 0);
    ShowFramePosition();
}

std::vector<int> AllChannelsWindow::SelectedPositions() const {
    QModelIndexList rows = table_->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    std::vector<int> positions;
    positions.reserve(static_cast<std::size_t>(rows.size()));
    for (const QModelIndex& row : rows)
        positions.push_back(model_->Position(sorted_->mapToSource(row).row()));
    return positions;
}

void AllChannelsWindow::OnChoiceChanged() {
    std::vector<int> positions = SelectedPositions();
    if (positions.empty()) {
        // A row hidden by the filter, or none: the chart keeps what it shows.
        const QModelIndex current = table_->currentIndex();
        if (!current.isValid()) return;
        positions.push_back(model_->Position(sorted_->mapToSource(current).row()));
    }
    lanesNote_->setVisible(positions.size() > kMaxLanes);
    if (positions.size() > kMaxLanes) {
        lanesNote_->setText(QStringLiteral("%1 rows selected: the chart shows the first %2")
                                .arg(positions.size())
                                .arg(kMaxLanes));
        positions.resize(kMaxLanes);
    }
    if (positions != plottedPositions_) Plot(std::move(positions));
}

void AllChannelsWindow::OnDoubleClicked(const QModelIndex& index) {
    const int position = model_->Position(sorted_->mapToSource(index).row());
    if (position < 1 || position > ChannelGrid::kRows) return;
    // Only a row the main window offers, as its radio button would be clickable.
    QRadioButton* button = form_.Grid().Options().Button(position);
    if (button == nullptr || !button->isEnabled()) return;
    form_.Grid().Options().Select(position);
}

void AllChannelsWindow::OnFilterEdited(const QString& text) {
    sorted_->SetFilterText(text);
    // Where the chosen row is filtered out and no other became current, the first match is
    // chosen (and charted), so that typing a name finds the channel.
    if (!table_->currentIndex().isValid() && sorted_->rowCount() > 0)
        SelectPosition(model_->Position(sorted_->mapToSource(sorted_->index(0, 0)).row()));
}

void AllChannelsWindow::OnLimitsOnlyToggled(bool only) {
    sorted_->SetLimitsOnly(only);
    if (!table_->currentIndex().isValid() && sorted_->rowCount() > 0)
        SelectPosition(model_->Position(sorted_->mapToSource(sorted_->index(0, 0)).row()));
}

void AllChannelsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // Beside the main window where there is room, never larger than the screen.
    PlaceBesideAnchor(*this, &form_);
    if (!pendingPlot_.empty()) Plot(std::exchange(pendingPlot_, {}));
}

void AllChannelsWindow::Plot(std::vector<int> positions) {
    // Until the window is first shown its chart has no size of its own: drawn then, the chart
    // would be laid out again for the size it gets, which made the first opening 2-3 ms slower.
    if (!shown_) {
        pendingPlot_ = std::move(positions);
        return;
    }
    plotted_ = 0;
    plottedPositions_.clear();
    try {
        const wod::TelemetryTables& t = wod::Telemetry();
        const auto outside = [this](int position) {
            return position < 1 || position > model_->rowCount();
        };
        if (positions.empty() || std::any_of(positions.begin(), positions.end(), outside)) {
            ClearChart();
            return;
        }
        // One position draws the chart's own line, more stack their lanes.
        const int first = positions.front();
        FillRow(*chart_, first);
        std::vector<ChartLane> lanes;
        QStringList ids;
        for (const int position : positions) {
            lanes.push_back(RowLane(position));
            ids << t.CoefTable[t.ChannelList[position]].Id;
        }
        chart_->SetLanes(std::move(lanes));
        chart_->Draw();
        DescribeRow(*chart_, first);
        if (positions.size() > 1) {
            chart_->SetCaption(
                QStringLiteral("%1 channels: %2").arg(positions.size()).arg(ids.join(", ")));
            chart_->SetIdentifier(ids.join(QLatin1Char('_')));
        }
        caption_->setText(chart_->Caption());
        chart_->SetCursorRow(model_->Frame());
        plotted_ = first;
        plottedPositions_ = std::move(positions);
        chosen_ = first;
    } catch (const wod::DecodeFailure&) {
        ClearChart();
    }
}

void AllChannelsWindow::ClearChart() {
    pendingPlot_.clear();
    plotted_ = 0;
    plottedPositions_.clear();
    caption_->clear();
    lanesNote_->hide();
    chart_->SetRowCount(0);
    chart_->Draw();
}

void AllChannelsWindow::ShowFramePosition() {
    const int frame = model_->Frame();
    const int frames = model_->Frames();
    if (model_->rowCount() == 0) {
        frame_->setText(QStringLiteral("No file"));
        return;
    }
    if (frame < 1 || frame > frames) {
        frame_->setText(QStringLiteral("Frame #%1 / %2: no frame").arg(frame).arg(frames));
        return;
    }
    const std::optional<QDateTime> time = wod::UnixToDate(wod::Telemetry().FrameTable[frame].Time);
    frame_->setText(
        QStringLiteral("Frame #%1 / %2   %3")
            .arg(frame)
            .arg(frames)
            .arg(time ? QLocale().toString(*time, QStringLiteral("yyyy MMMM dd, hh:mm:ss"))
                      : QString()));
}

void ShowForScreenshot(Form1& form) {
    const int frames = form.Selector().Max();
    form.Selector().SetPosition(std::max(1, frames / 3));
    form.ShowAllChannels();
    AllChannelsWindow& window = *form.AllChannels();
    const int rows = window.Model().rowCount();
    if (rows > 0) window.Table()->selectRow(std::min(rows, 33) - 1);
    QCoreApplication::processEvents();
}

}  // namespace viewer
