/*
 * Shows the channels of many recorded files as one chart over time, beside a list of the spans
 * where a channel left its limits. Load hands the reading to a worker thread, which puts its
 * results into a job shared with the window; OnLoaded takes them over once that thread has ended.
 * From then on archive_ is set, and RebuildSeries moves the checked channels' points between the
 * cache points_ and the chart. plotted_ names the channel of each series by position, so the two
 * have to change together. The excursions are kept newest first for the list and turned round for
 * the chart's marks.
 */
#include "viewer/orbit_trend/orbit_trend_window.h"

#include "decoding/calibration_reader.h"
#include "decoding/date_time_text.h"
#include "decoding/decode_failure.h"
#include "decoding/fixed_decimal_text.h"
#include "decoding/folder_walk.h"
#include "decoding/sample_conversion.h"
#include "decoding/wod_decoder.h"
#include "viewer/toolkit/window_placement.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QBoxLayout>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace viewer {

namespace {

// Eight colours told apart also by most colour-blind eyes, each dark enough on white.
const QColor kSeriesColours[OrbitTrendWindow::kMaxPlotted] = {
    QColor(0, 114, 178), QColor(230, 159, 0),  QColor(0, 158, 115), QColor(204, 121, 167),
    QColor(213, 94, 0),  QColor(86, 180, 233), QColor(0, 0, 0),     QColor(153, 153, 51)};

// Milliseconds between two updates of the progress bar, about 25 a second.
constexpr int kProgressMs = 40;
// The files are read, and a channel's points gathered and converted, by up to this many
// threads; the search for excursions splits the rows among as many.
constexpr int kThreads = 8;

// A machine with 16 cores gives 8 here, one with a single core gives 1.
int ThreadCount() { return std::clamp(QThread::idealThreadCount(), 1, kThreads); }

// Runs work(0) ... work(parts - 1) together, work(0) on this thread and each other part on a
// thread of its own; a part no thread could be started for runs here after work(0).
template <typename Work>
void RunParts(int parts, const Work& work) {
    // work is called from several threads at once, so its parts may write only to places of their
    // own. It must not throw either: an exception that leaves a started thread ends the program.
    std::vector<std::thread> threads;
    int started = 1;
    try {
        // Each thread gets its own copy of work, but what a lambda captured by reference is still
        // the caller's. started goes up after a thread has begun, so on a failure it names the
        // first part left without one.
        for (; started < parts; ++started) threads.emplace_back(work, started);
    } catch (const std::system_error&) {
        // Done below.
    }
    work(0);
    for (int part = started; part < parts; ++part) work(part);
    // The joins come before the return because the threads still use the caller's variables, and
    // destroying a thread that was not joined ends the program.
    for (std::thread& thread : threads) thread.join();
}

// The points of a channel with its calibration's values: the rows that have a value for it,
// the line broken at gaps and where rows without a value lie between. The rows are split among
// up to `threads` threads, each counting its part's points, then writing them in place, a run
// of rows from one file at a time. Pure: any thread.
std::vector<TrendPoint> ChannelPoints(const wod::OrbitArchive& archive, int channel, int threads) {
    constexpr int kLeastRows = 32768;
    const int rows = archive.RowCount();
    // A part gets at least 32768 rows unless there is just one part: 100000 rows make 3 parts,
    // 50000 rows or none make 1. The inner max keeps the upper bound from falling below the lower
    // one, which clamp requires.
    const int parts = std::clamp(rows / kLeastRows, 1, std::max(threads, 1));
    const wod::SampleConverter convert(archive.Calibration()[channel]);
    // The first row of a part, and for part == parts the row past the last. With 100000 rows in 3
    // parts the bounds are 0, 33333, 66666 and 100000. The product is taken in 64 bits, since rows
    // times part can exceed an int.
    const auto firstRow = [&](int part) {
        return static_cast<int>(std::int64_t{rows} * part / parts);
    };
    // One slot more than parts: part p stores its count at p + 1, so that the running sums below
    // turn slot p into the index of its first point.
    std::vector<std::size_t> counts(static_cast<std::size_t>(parts) + 1, 0);
    RunParts(parts, [&](int part) {
        std::size_t count = 0;
        for (int row = firstRow(part), end = firstRow(part + 1); row < end;) {
            const wod::OrbitArchive::FileRun run = archive.RunFrom(row, end);
            // A column of 0 means the run's file has no such channel; other columns count from 1.
            // All rows of a run share their columns, so the count needs no look at the samples.
            if (run.Columns[channel] != 0) count += static_cast<std::size_t>(run.End - run.First);
            row = run.End;
        }
        counts[static_cast<std::size_t>(part) + 1] = count;
    });
    // Counts of 5, 3 and 4 points stand as 0, 5, 3, 4 and become 0, 5, 8, 12: the parts write from
    // 0, 5 and 8, and 12 is the total.
    for (std::size_t part = 1; part < counts.size(); ++part) counts[part] += counts[part - 1];
    // Sized in full before the second pass, so the threads fill separate stretches of it without a
    // lock and nothing is moved while they write.
    std::vector<TrendPoint> points(counts.back());
    // This pass has to cut the rows with the same firstRow and skip the same runs as the counting
    // pass, or a part would write into its neighbour's points.
    RunParts(parts, [&](int part) {
        const int begin = firstRow(part);
        std::size_t at = counts[static_cast<std::size_t>(part)];
        // A part that starts later looks at the row before its own first one, so the line breaks
        // or goes on at the border between two parts just as it would with a single part.
        bool broken = begin == 0 || !archive.Raw(begin - 1, channel);
        for (int row = begin, end = firstRow(part + 1); row < end;) {
            const wod::OrbitArchive::FileRun run = archive.RunFrom(row, end);
            row = run.End;
            const int column = run.Columns[channel];
            if (column == 0) {
                // Remembered until the next run that has the channel, whose first point then
                // starts a new piece of line.
                broken = true;
                continue;
            }
            // Samples points at the run's first row; from there Stride leads to the same column of
            // the next row.
            const std::uint16_t* sample = run.Samples + (column - 1);
            for (int r = run.First; r < run.End; ++r, sample += run.Stride) {
                TrendPoint& point = points[at++];
                point.Value = convert(*sample);
                point.Time = archive.Time(r);
                // A timeline has fewer rows than the 31 bits of a point's row hold.
                point.Row = static_cast<std::uint32_t>(r) & 0x7FFFFFFFU;
                point.BreakBefore = broken || archive.GapBefore(r);
                // Missing rows break the line at one point only; after it, a gap in the archive
                // alone can break it again.
                broken = false;
            }
        }
    });
    return points;
}

// One point per file from a channel's points: its middle time, and the minimum, mean and
// maximum of its points, ascending in time. Pure: any thread.
std::vector<TrendOrbit> FileOrbits(const wod::OrbitArchive& archive,
                                   const std::vector<TrendPoint>& points) {
    // Each file's points of the channel: its first and last time, minimum, sum and maximum.
    struct Orbit {
        double First = 0, Last = 0, Low = 0, High = 0, Sum = 0;
        int Count = 0;
        bool BreakBefore = false;
    };
    // Indexed by the archive's file number. A file without a point of this channel keeps a Count
    // of 0 and is left out below.
    std::vector<Orbit> files(static_cast<std::size_t>(archive.FileCount()));
    for (const TrendPoint& point : points) {
        // The points must come in row order, as ChannelPoints writes them: the first one met gives
        // the file's start and the last one its end.
        Orbit& o = files[static_cast<std::size_t>(archive.SourceFile(static_cast<int>(point.Row)))];
        // The first point sets the extremes itself; left at 0 they would pull the minimum down to
        // 0 for a channel whose values are all positive.
        if (o.Count++ == 0) {
            o.First = point.Time;
            o.Low = o.High = point.Value;
            o.BreakBefore = point.BreakBefore;
        }
        o.Last = point.Time;
        o.Low = std::min(o.Low, point.Value);
        o.High = std::max(o.High, point.Value);
        o.Sum += point.Value;
    }
    std::vector<TrendOrbit> orbits;
    for (const Orbit& o : files) {
        if (o.Count == 0) continue;
        // The time is the middle of the span, not the mean of the points' times. Points at 100,
        // 110 and 150 s with the values 2, 4 and 9 give time 125, minimum 2, mean 5 and maximum 9.
        orbits.push_back({(o.First + o.Last) / 2, o.Low, o.Sum / o.Count, o.High, o.BreakBefore});
    }
    // The entries so far follow the file numbers, which need not be in order of time. Files with
    // equal middle times keep the order of their numbers.
    std::stable_sort(orbits.begin(), orbits.end(),
                     [](const TrendOrbit& a, const TrendOrbit& b) { return a.Time < b.Time; });
    return orbits;
}

// Goes through the same two calls as the chart's TimeText, so a time in the list reads like the
// one on the chart.
QString TimeText(std::int32_t time) { return wod::GeneralDateTimeText(wod::UnixToDate(time)); }

}  // namespace

// The excursions, newest first: channel, level, from, to, frames, extreme.
class OrbitTrendWindow::ExcursionModel : public QAbstractTableModel {
public:
    // Holds no rows of its own: it reads the window's excursions_ directly, so a row number here
    // is an index there.
    ExcursionModel(OrbitTrendWindow& window, QObject* parent)
        : QAbstractTableModel(parent), window_(window) {}

    // Has to be called once excursions_ has changed; until then the view goes on with the old
    // number of rows.
    void Reset() {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        // A valid parent is a cell, and the cells of a flat table have no rows beneath them.
        return parent.isValid() ? 0 : static_cast<int>(window_.excursions_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 6;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        static const char* const kTitles[] = {"Channel", "Level",  "From",
                                              "To",      "Frames", "Extreme"};
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 6)
            return QAbstractTableModel::headerData(section, orientation, role);
        return QString::fromLatin1(kTitles[section]);
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount()) return {};
        const wod::LimitExcursion& e = window_.excursions_[static_cast<std::size_t>(index.row())];
        if (role == Qt::BackgroundRole && index.column() == 1) {
            // The same function that gives the chart its level colours, with true for critical.
            return QBrush(TrendPlot::LevelColour(e.Level == wod::LimitLevel::Critical));
        }
        if (role == Qt::TextAlignmentRole && (index.column() == 4 || index.column() == 5)) {
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        }
        if (role != Qt::DisplayRole) return {};
        // Null when the archive has no such channel; the row then shows the bare number and a
        // value without a unit.
        const wod::ArchiveChannel* channel = window_.ChannelOf(e.Channel);
        switch (index.column()) {
            case 0:
                return channel && !channel->Name.isEmpty()
                           ? QStringLiteral("%1 %2").arg(e.Channel).arg(channel->Name)
                           : QString::number(e.Channel);
            case 1:
                return wod::LimitLevelText(e.Level);
            case 2:
                return TimeText(e.From);
            case 3:
                return TimeText(e.To);
            case 4:
                return e.Frames;
            case 5: {
                QString text = wod::FormatFixed(e.Extreme, 3);
                if (channel && !channel->Unit.isEmpty()) text += u' ' + channel->Unit;
                return text;
            }
            default:
                return {};
        }
    }

private:
    OrbitTrendWindow& window_;
};

// Shared by the window and the loading thread. The atomics may be used from both sides during a
// load. PerOrbit is set before the thread starts; the other plain fields belong to the thread
// until it has ended, and OnLoaded reads them after waiting for that.
struct OrbitTrendWindow::LoadJob {
    std::atomic<int> Done{0};
    // Stays 0 until the folders have been searched, which OnProgress takes as not known yet.
    std::atomic<int> Total{0};
    std::atomic<bool> Cancel{false};
    // Cancel is the request, this the outcome: it is set only if files were left out, so a request
    // that comes after the last file was taken leaves it false.
    bool Cancelled = false;
    std::unique_ptr<wod::OrbitArchive> Archive;
    std::vector<TrendPoint> FirstPoints;  // of the first channel, plotted at once
    // The same per file, made when the per-orbit summary was shown as the load began.
    bool PerOrbit = false;
    std::vector<TrendOrbit> FirstOrbits;
    // Set when the calibration file could not be read properly. The load goes on regardless, and
    // OnLoaded shows the error.
    std::optional<wod::DecodeFailure> CalibrationFailure;
    std::vector<wod::LimitExcursion> Excursions;  // oldest first
};

OrbitTrendWindow::OrbitTrendWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), progressTimer_(new QTimer(this)) {
    setObjectName(QStringLiteral("OrbitTrend"));
    setWindowTitle(QStringLiteral("Orbit Trend"));
    resize(1000, 600);

    auto* splitter = new QSplitter(this);
    channels_ = new QListWidget(splitter);
    channels_->setObjectName(QStringLiteral("TrendChannels"));
    channels_->setToolTip(QStringLiteral("Check up to eight channels to plot"));
    auto* right = new QSplitter(Qt::Vertical, splitter);
    plot_ = new TrendPlot(right);
    excursionPane_ = new QGroupBox(QStringLiteral("Limit Excursions"), right);
    excursionPane_->setObjectName(QStringLiteral("TrendExcursionPane"));
    excursionList_ = new QTableView(excursionPane_);
    excursionList_->setObjectName(QStringLiteral("TrendExcursions"));
    excursionModel_ = new ExcursionModel(*this, excursionList_);
    excursionList_->setModel(excursionModel_);
    excursionList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    excursionList_->setSelectionMode(QAbstractItemView::SingleSelection);
    excursionList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    excursionList_->setToolTip(QStringLiteral("Click an excursion to zoom to it"));
    excursionList_->verticalHeader()->hide();
    // Fixed rows and columns: a year's tens of thousands of rows are never measured.
    excursionList_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    excursionList_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    excursionList_->horizontalHeader()->setStretchLastSection(true);
    {
        // Widths are counted in digits of the current font plus 12 pixels: with digits 7 pixels
        // wide the first column gets 18 * 7 + 12 = 138. The sixth column has no entry because it
        // stretches over the rest.
        const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
        const int widths[] = {18, 8, 20, 20, 7};
        for (int column = 0; column < 5; ++column) {
            excursionList_->setColumnWidth(column, widths[column] * digit + 12);
        }
    }
    auto* paneLayout = new QVBoxLayout(excursionPane_);
    paneLayout->setContentsMargins(4, 4, 4, 4);
    paneLayout->addWidget(excursionList_);
    // Load shows the pane again if there are limits to compare with.
    excursionPane_->hide();
    // Adding the two in this order settles their indexes, which the stretch factors and the
    // collapsible setting below refer to.
    right->addWidget(plot_);
    right->addWidget(excursionPane_);
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 1);
    right->setCollapsible(0, false);
    splitter->addWidget(channels_);
    splitter->addWidget(right);
    // A wider window gives its extra room to the chart; the channel list keeps its width.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 780});

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("TrendMessage"));
    message_->setWordWrap(true);
    message_->setStyleSheet(QStringLiteral("color: #a00000"));
    message_->hide();
    limitsError_ = new QLabel(this);
    limitsError_->setObjectName(QStringLiteral("TrendLimitsError"));
    limitsError_->setWordWrap(true);
    // Characters such as < in the error are shown as they stand instead of being taken for markup.
    limitsError_->setTextFormat(Qt::PlainText);
    limitsError_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    limitsError_->setStyleSheet(QStringLiteral("color: #a00000"));
    limitsError_->hide();
    readout_ = new QLabel(this);
    readout_->setObjectName(QStringLiteral("TrendReadout"));
    readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Eight lanes' values wrap instead of widening the window.
    readout_->setWordWrap(true);
    // A flat button instead of a label, so the status line can be clicked.
    status_ = new QPushButton(this);
    status_->setObjectName(QStringLiteral("TrendStatus"));
    status_->setFlat(true);
    status_->setStyleSheet(QStringLiteral("text-align: left"));
    status_->setToolTip(QStringLiteral("Click for the files skipped and their errors"));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("TrendProgress"));
    progress_->hide();
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("TrendCancel"));
    cancel_->hide();

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(status_, 1);
    bottom->addWidget(progress_);
    bottom->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(message_);
    layout->addWidget(limitsError_);
    layout->addWidget(splitter, 1);
    layout->addWidget(readout_);
    layout->addLayout(bottom);

    plot_->TimeText = [](double time) { return wod::GeneralDateTimeText(wod::UnixToDate(time)); };
    // This signal comes for changes made by code as well as by the user; updatingPicker_ tells
    // OnItemChanged which ones to pass over.
    connect(channels_, &QListWidget::itemChanged, this, &OrbitTrendWindow::OnItemChanged);
    connect(plot_, &TrendPlot::CursorMoved, this, &OrbitTrendWindow::OnCursorMoved);
    // The entries of the menu that stay with the window: their keys work without it.
    zoomBack_ = new QAction(QStringLiteral("Zoom Back"), this);
    zoomBack_->setObjectName(QStringLiteral("TrendZoomBack"));
    zoomBack_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    // Enabled and disabled from here on by the chart's ZoomBackChanged.
    zoomBack_->setEnabled(false);
    addAction(zoomBack_);
    connect(zoomBack_, &QAction::triggered, plot_, &TrendPlot::ZoomBack);
    connect(plot_, &TrendPlot::ZoomBackChanged, zoomBack_, &QAction::setEnabled);
    perOrbit_ = new QAction(QStringLiteral("Per-Orbit Summary"), this);
    perOrbit_->setObjectName(QStringLiteral("TrendPerOrbit"));
    perOrbit_->setCheckable(true);
    connect(perOrbit_, &QAction::toggled, this, &OrbitTrendWindow::SetPerOrbit);
    // The menu is built anew for every request, for the position clicked. popup returns at once,
    // so the menu has to outlive this function and deletes itself when it closes.
    connect(plot_, &TrendPlot::MenuRequested, this, [this](QPoint global, QPoint position) {
        QMenu* menu = BuildMenu(position);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(global);
    });
    connect(excursionList_, &QTableView::clicked, this,
            [this](const QModelIndex& index) { ZoomToExcursion(index.row()); });
    connect(status_, &QPushButton::clicked, this, &OrbitTrendWindow::ShowSkippedList);
    connect(cancel_, &QPushButton::clicked, this, &OrbitTrendWindow::Cancel);
    connect(progressTimer_, &QTimer::timeout, this, &OrbitTrendWindow::OnProgress);
    // Gives an empty string when the dialog is cancelled.
    ChooseImagePath = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save Chart Image"), QString(),
                                            QStringLiteral("PNG Image (*.png);;SVG Image (*.svg)"));
    };
}

// thread_ is set only while a load runs. A running QThread must not be destroyed, so the window
// waits: the cancel ends the readers after their current files, but the merge and the search on
// what was read still run to their end.
OrbitTrendWindow::~OrbitTrendWindow() {
    if (thread_) {
        job_->Cancel = true;
        thread_->wait();
        delete thread_;
    }
}

void OrbitTrendWindow::Load(const QStringList& sources, const QString& calibrationPath) {
    // One load at a time: a call during a load changes nothing.
    if (thread_) return;
    // A new job for each load, held by the window and by the thread's function alike, with fresh
    // counters and no cancel left over from the last load.
    job_ = std::make_shared<LoadJob>();
    // Read here because the loading thread must not touch a widget.
    job_->PerOrbit = perOrbit_->isChecked();
    cancelled_ = false;
    archive_.reset();
    points_.clear();
    orbits_.clear();
    // Points, summaries and row numbers belong to the old archive, so all of them go with it.
    // RebuildSeries matches the chart's series against plotted_, and with that empty it puts none
    // of the old points back into the cache.
    plotted_.clear();
    excursions_.clear();
    excursionModel_->Reset();
    plot_->SetMarks({});
    // Read afresh at every load, so that an edit of the limits counts at the next one; a small
    // file.
    const wod::LimitsRead limitsRead = wod::ReadDefaultLimits();
    // Null means no limits: the pane stays hidden, and the thread builds no level tables and skips
    // the search for excursions.
    limits_ = limitsRead.Limits;
    limitsError_->setText(limitsRead.Error
                              ? QStringLiteral("Limits not used: ") + limitsRead.Error->Text()
                              : QString());
    limitsError_->setVisible(limitsRead.Error.has_value());
    excursionPane_->setVisible(limits_ != nullptr);
    sources_ = sources;
    // The number of files is not known before the folders are searched; -1 makes the title count
    // the sources for now.
    UpdateTitle(sources, -1);
    plot_->SetSeries({});
    updatingPicker_ = true;
    channels_->clear();
    updatingPicker_ = false;
    message_->hide();
    statusText_ = QStringLiteral("Reading the files…");
    status_->setText(statusText_);
    // An empty range makes the bar show activity without a percentage until OnProgress knows the
    // total.
    progress_->setRange(0, 0);
    progress_->show();
    cancel_->show();
    cancel_->setEnabled(true);

    // The function works on copies and on the job alone, never on the window's members, so the
    // window can be used while it runs.
    thread_ = QThread::create(
        [job = job_, sources, calibrationPath, limits = limits_, perOrbit = job_->PerOrbit] {
            // Stays in place until the function ends, because the thread that makes the level
            // tables refers to it.
            wod::CalibrationRecords calibration = wod::ReadCalibrationFile(calibrationPath);
            job->CalibrationFailure = calibration.Failure;
            QStringList files;
            for (const QString& source : sources) {
                if (wod::IsFolder(source)) {
                    files += wod::FindWodFiles(source);
                } else {
                    files << source;
                }
            }
            const auto count = static_cast<std::size_t>(files.size());
            // Stored once the folders have been searched; from now on OnProgress can show a count.
            job->Total = static_cast<int>(count);
            const int threads = ThreadCount();
            // The levels of the raw samples depend on the calibration and the limits alone: they
            // are worked out beside the reads.
            std::optional<wod::RawLevelTables> levels;
            std::optional<std::thread> levelMaker;
            if (limits) {
                // Writes levels by reference, possibly on another thread, so levels may be read
                // only after levelMaker has been joined, or at once if there was no thread and
                // this ran here.
                const auto make = [&] { levels.emplace(*calibration.Table, *limits, 1); };
                try {
                    levelMaker.emplace(make);
                } catch (const std::system_error&) {
                    make();
                }
            }
            // The reads are pure and independent: reader threads take the files in the order given
            // while this thread adds each to the archive in that order as soon as it is read. After
            // a cancel each reader ends with the file it is reading, so the files read are the
            // first ones.
            auto archive = std::make_unique<wod::OrbitArchive>(calibration.Table);
            archive->Reserve(count);
            // One slot for each file: the reader that took file i writes slot i and no other, so
            // the reading itself needs no lock.
            std::vector<wod::WodReadResult> reads(count);
            // Tells which slots are filled; read and written under mutex.
            std::vector<char> ready(count, 0);
            std::mutex mutex;
            std::condition_variable readOne;
            // Readers that have ended, under the same mutex. Once it equals the number started, no
            // further slot will be filled.
            int finished = 0;
            std::atomic<std::size_t> next{0};
            const auto read = [&] {
                // The request is looked at before a file is taken, not after: a file once taken is
                // also read. Numbers are handed out in order, so the files read form an unbroken
                // row from the first.
                while (!job->Cancel) {
                    // The atomic increment gives each number to a single reader. next may end
                    // above count, as every reader takes one number too many before it stops.
                    const std::size_t i = next++;
                    if (i >= count) break;
                    reads[i] = wod::ReadWodFile(files[static_cast<qsizetype>(i)]);
                    ++job->Done;
                    // Taken after the read, so readers hold each other up only for a moment.
                    // Setting ready under the lock also makes the finished slot visible to the
                    // adding thread.
                    const std::lock_guard<std::mutex> lock(mutex);
                    ready[i] = 1;
                    readOne.notify_one();
                }
                const std::lock_guard<std::mutex> lock(mutex);
                ++finished;
                // Without this call the adding thread could wait for ever after a cancel, for a
                // file that no reader took.
                readOne.notify_one();
            };
            std::vector<std::thread> readers;
            try {
                for (int t = 0; t < threads; ++t) readers.emplace_back(read);
            } catch (const std::system_error&) {
                // Fewer readers; with none, this thread reads first.
            }
            if (readers.empty()) read();
            // Without reader threads, read has already run here once and left finished at 1, so
            // the count to compare with is 1 and not 0.
            const int started = std::max(1, static_cast<int>(readers.size()));
            std::size_t added = 0;
            for (; added < count; ++added) {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    // Waits for the next file in order, whichever is read first: if file 5 is
                    // ready before file 4, it waits for 4 and then takes 5 without a pause.
                    readOne.wait(lock, [&] { return ready[added] != 0 || finished == started; });
                    // All readers have ended without this file, so it and those after it were left
                    // out by a cancel.
                    if (ready[added] == 0) break;
                }
                // Outside the lock, so the readers go on meanwhile; no reader touches this slot
                // again once it is ready.
                archive->Add(files[static_cast<qsizetype>(added)], std::move(reads[added]));
            }
            for (std::thread& reader : readers) reader.join();
            job->Cancelled = added < count;
            reads = {};
            // Comes after the last Add and before the channels and rows are used below.
            archive->Merge();
            // The first channel's points, and beside them the search for excursions: the search
            // costs about as much as the points, so together they take the time of one of them.
            RunParts(limits ? 2 : 1, [&](int part) {
                if (part == 1) {
                    // The tables must be complete before they are read. Whenever there are limits
                    // this part runs, so a started levelMaker is also joined before it is
                    // destroyed.
                    if (levelMaker) levelMaker->join();
                    job->Excursions = wod::FindExcursionsSharingLevels(*archive, *levels, threads);
                } else if (!archive->Channels().empty()) {
                    // Only the channel that OnLoaded will check first. The others are gathered by
                    // TakePoints when they are first plotted.
                    job->FirstPoints =
                        ChannelPoints(*archive, archive->Channels().front().Number, threads);
                    if (perOrbit) job->FirstOrbits = FileOrbits(*archive, job->FirstPoints);
                }
            });
            job->Archive = std::move(archive);
        });
    // The signal comes from the ending thread, but with the window as receiver the slot runs on
    // the window's own thread. Connected before the start, so that even a very short load is not
    // missed.
    connect(thread_, &QThread::finished, this, &OrbitTrendWindow::OnLoaded);
    progressTimer_->start(kProgressMs);
    thread_->start();
}

void OrbitTrendWindow::Cancel() {
    if (!thread_) return;
    // Only a request: the load still ends through OnLoaded, with the files read so far. The button
    // stays disabled until the next Load, as a second click would add nothing.
    job_->Cancel = true;
    cancel_->setEnabled(false);
}

void OrbitTrendWindow::OnProgress() {
    if (!job_) return;
    const int total = job_->Total;
    // The folders are still being searched; the bar goes on showing activity.
    if (total == 0) return;
    progress_->setRange(0, total);
    progress_->setValue(job_->Done);
    statusText_ = QStringLiteral("Reading %1 of %2 files…").arg(job_->Done.load()).arg(total);
    status_->setText(statusText_);
}

void OrbitTrendWindow::OnLoaded() {
    progressTimer_->stop();
    // The signal is sent shortly before the thread is really over, so this waits for its end
    // before deleting it. After that the job's plain fields can be taken without a lock.
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    archive_ = std::move(job_->Archive);
    cancelled_ = job_->Cancelled;
    // Reversed on the way: the job has the oldest first, the list shows the newest first.
    excursions_.assign(job_->Excursions.rbegin(), job_->Excursions.rend());
    if (!archive_->Channels().empty()) {
        const int first = archive_->Channels().front().Number;
        // Put in the cache, where the RebuildSeries below finds them instead of gathering them on
        // this thread.
        points_[first] = std::move(job_->FirstPoints);
        // Asks for the setting as it was when the load began. If it was switched on since,
        // OrbitsOf makes the summary in RebuildSeries.
        if (job_->PerOrbit) orbits_[first] = std::move(job_->FirstOrbits);
    }
    progress_->hide();
    cancel_->hide();

    if (job_->CalibrationFailure) {
        QString text = wod::DecodeErrorText(QString::fromLatin1(wod::kCalibrationSubject),
                                            *job_->CalibrationFailure);
        // The error text has several lines; the message shows them as one running text.
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        ShowMessage(text);
    }

    const wod::ArchiveCounts& c = archive_->Counts();
    statusText_ = QStringLiteral(
                      "%1 files read, %2 frames, %3 duplicates, %4 conflicts, %5 gaps, "
                      "%6 files skipped")
                      .arg(c.FilesRead)
                      .arg(c.Frames)
                      .arg(c.Duplicates)
                      .arg(c.Conflicts)
                      .arg(c.Gaps)
                      .arg(c.Skipped);
    if (limits_) {
        const auto critical = std::count_if(
            excursions_.begin(), excursions_.end(),
            [](const wod::LimitExcursion& e) { return e.Level == wod::LimitLevel::Critical; });
        statusText_ +=
            QStringLiteral(", %1 excursions (%2 critical)").arg(excursions_.size()).arg(critical);
    }
    if (cancelled_) {
        statusText_ += QStringLiteral(" (loading cancelled: %1 of %2 files read)")
                           .arg(archive_->FileCount())
                           .arg(job_->Total.load());
    }
    status_->setText(statusText_);
    // Now with the number of files found, which for folders differs from the number of sources.
    UpdateTitle(sources_, job_->Total);

    // Keeps OnItemChanged from rebuilding the chart for each item filled in; one RebuildSeries
    // follows when the list is complete.
    updatingPicker_ = true;
    for (const wod::ArchiveChannel& channel : archive_->Channels()) {
        // The items are in the order of the archive's channels, and RebuildSeries relies on item i
        // being channel i.
        auto* item = new QListWidgetItem(
            QStringLiteral("%1  %2").arg(channel.Number, 3).arg(TrendChannelLabel(channel)),
            channels_);
        // The channel's number, by which SetChannelPlotted finds the item.
        item->setData(Qt::UserRole, channel.Number);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    // The channel whose points the load has already gathered.
    if (channels_->count() > 0) channels_->item(0)->setCheckState(Qt::Checked);
    updatingPicker_ = false;

    if (archive_->RowCount() > 0) {
        plot_->SetSpan(archive_->Time(0), archive_->Time(archive_->RowCount() - 1));
    } else {
        // An archive without rows still gets a span with a width.
        plot_->SetSpan(0, 1);
    }
    RebuildSeries();
    ShowExcursions();
    // Comes last, so that a receiver finds the archive, the list and the chart all up to date.
    emit Loaded();
}

bool OrbitTrendWindow::SetChannelPlotted(int number, bool on) {
    for (int i = 0; i < channels_->count(); ++i) {
        QListWidgetItem* item = channels_->item(i);
        if (item->data(Qt::UserRole).toInt() != number) continue;
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        // Setting the state runs OnItemChanged at once, which takes the check back if too many
        // channels are checked. So the state is read again: asking for a ninth channel returns
        // false, as does a number not in the list.
        return (item->checkState() == Qt::Checked) == on;
    }
    return false;
}

void OrbitTrendWindow::OnItemChanged(QListWidgetItem* item) {
    if (updatingPicker_) return;
    int checked = 0;
    for (int i = 0; i < channels_->count(); ++i) {
        if (channels_->item(i)->checkState() == Qt::Checked) ++checked;
    }
    // The item just checked is part of the count, so with eight checked a ninth makes 9 and is
    // undone.
    if (checked > kMaxPlotted) {
        // Without the flag, taking the check back would call this function again from inside
        // itself.
        updatingPicker_ = true;
        item->setCheckState(Qt::Unchecked);
        updatingPicker_ = false;
        ShowMessage(QStringLiteral("At most eight channels are plotted at once."));
        return;
    }
    RebuildSeries();
}

// Moves the points out of the cache or, if they are not there, gathers them on the calling thread;
// needs an archive. The caller becomes their owner, and the next RebuildSeries returns them to the
// cache from the chart.
std::vector<TrendPoint> OrbitTrendWindow::TakePoints(int channel) {
    auto found = points_.find(channel);
    if (found == points_.end()) return ChannelPoints(*archive_, channel, ThreadCount());
    std::vector<TrendPoint> points = std::move(found->second);
    points_.erase(found);
    return points;
}

void OrbitTrendWindow::RebuildSeries() {
    // The plotted channels' points come back from the chart and go to the new series, so that
    // no channel's points are held twice (a decade's channel takes 77 MB).
    std::vector<TrendSeries> shown = plot_->TakeSeries();
    // Series n belongs to plotted_[n]. The points of a channel no longer checked stay in the
    // cache, so checking it again costs no new pass over the archive.
    for (std::size_t n = 0; n < shown.size() && n < plotted_.size(); ++n) {
        points_[plotted_[n]] = std::move(shown[n].Points);
    }
    shown.clear();
    std::vector<TrendSeries> series;
    plotted_.clear();
    // During a load there is no archive, and the chart simply gets no series.
    if (archive_) {
        for (int i = 0; i < channels_->count(); ++i) {
            const QListWidgetItem* item = channels_->item(i);
            if (item->checkState() != Qt::Checked) continue;
            const wod::ArchiveChannel& channel = archive_->Channels()[static_cast<std::size_t>(i)];
            std::optional<TrendLimits> limits;
            // Null without limits at all or without bounds for this channel; the series is then
            // drawn without limits.
            if (const wod::LimitBounds* b = limits_ ? limits_->Bounds(channel.Number) : nullptr) {
                limits =
                    TrendLimits{b->CriticalLow, b->WarningLow, b->WarningHigh, b->CriticalHigh};
            }
            std::vector<TrendPoint> points = TakePoints(channel.Number);
            // Made before the points are moved into the series below, because the summary is
            // worked out from them.
            std::vector<TrendOrbit> orbits = perOrbit_->isChecked()
                                                 ? OrbitsOf(channel.Number, points)
                                                 : std::vector<TrendOrbit>();
            // The colour goes by the place in the chart, not by channel: with channels 3, 7 and 9
            // plotted, unchecking 3 passes its colour on to 7.
            series.push_back({TrendChannelLabel(channel), channel.Unit,
                              kSeriesColours[series.size() % kMaxPlotted], std::move(points),
                              std::move(orbits), limits});
            plotted_.push_back(channel.Number);
        }
    }
    plot_->SetSeries(std::move(series));
    // The text names the lanes as they were; the next move of the cursor writes it anew.
    readout_->clear();
}

const std::vector<TrendOrbit>& OrbitTrendWindow::OrbitsOf(int channel,
                                                          const std::vector<TrendPoint>& points) {
    // Worked out once for each channel and kept until the next Load, since it depends on the
    // archive alone. points must be the points of this same channel.
    auto found = orbits_.find(channel);
    if (found != orbits_.end()) return found->second;
    return orbits_[channel] = FileOrbits(*archive_, points);
}

void OrbitTrendWindow::SetPerOrbit(bool on) {
    // Reached by a direct call and by the action's signal. The action's state is settled first,
    // because RebuildSeries reads it to decide whether the series need summaries.
    if (perOrbit_->isChecked() != on) {
        perOrbit_->setChecked(on);  // comes back here through its signal
        return;
    }
    // First the series with their summaries, then the switch, so the chart has something to draw
    // when it changes over.
    RebuildSeries();
    plot_->SetPerOrbit(on);
}

void OrbitTrendWindow::UpdateTitle(const QStringList& sources, int files) {
    QString what;
    // A single folder is called by its own name; everything else by a count, where a negative
    // files stands for not known and the number of sources takes its place.
    if (sources.size() == 1 && wod::IsFolder(sources.first())) {
        what = QDir(sources.first()).dirName();
    } else {
        const auto count = files >= 0 ? files : static_cast<int>(sources.size());
        what = count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
    }
    setWindowTitle(QStringLiteral("Orbit Trend — %1").arg(what));
}

void OrbitTrendWindow::OnCursorMoved(double time) {
    const auto& series = plot_->Series();
    // A time that is not a number means there is nothing under the cursor.
    if (std::isnan(time) || !archive_ || series.empty()) {
        readout_->clear();
        return;
    }
    // Every lane read at the first lane's frame under the cursor (at the cursor's time where
    // the first lane has none there): the values of one frame.
    const int first = plot_->NearestPoint(0, time);
    // From here on the frame's exact time, so the other lanes are searched from there and not from
    // the cursor's position.
    if (first >= 0) time = series.front().Points[static_cast<std::size_t>(first)].Time;
    QString text = wod::GeneralDateTimeText(wod::UnixToDate(time)) + QStringLiteral(" UTC");
    for (std::size_t n = 0; n < series.size(); ++n) {
        const TrendSeries& s = series[n];
        // Negative when the lane has no point there; its value then stays a dash.
        const int index = plot_->NearestPoint(static_cast<int>(n), time);
        QString value = QStringLiteral("—");
        if (index >= 0) {
            const double v = s.Points[static_cast<std::size_t>(index)].Value;
            value = wod::FormatFixed(v, 3);
            if (!s.Unit.isEmpty()) value += u' ' + s.Unit;
            // The level is worked out from the value shown, with the channel's number taken from
            // plotted_ at the lane's position.
            const wod::LimitLevel level =
                limits_ ? limits_->Level(plotted_[n], v) : wod::LimitLevel::None;
            if (level != wod::LimitLevel::None) {
                value += QStringLiteral(" (%1)").arg(wod::LimitLevelText(level));
            }
        }
        text += QStringLiteral("   %1 = %2").arg(s.Label, value);
    }
    // The file and frame are those of the first lane's point, so without one there is nothing to
    // name.
    if (first >= 0) {
        const int row =
            static_cast<int>(series.front().Points[static_cast<std::size_t>(first)].Row);
        text += QStringLiteral("   %1, frame %2")
                    .arg(QFileInfo(archive_->FilePath(archive_->SourceFile(row))).fileName())
                    .arg(archive_->SourceFrame(row));
    }
    readout_->setText(text);
}

void OrbitTrendWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Placed at the first showing only; later the window stays where the user has put it.
    if (placed_) return;
    placed_ = true;
    // Beside the main window where there is room, never larger than the screen.
    PlaceBesideAnchor(*this, parentWidget() != nullptr ? parentWidget()->window() : nullptr);
}

QString OrbitTrendWindow::StatusText() const { return statusText_; }
QString OrbitTrendWindow::ReadoutText() const { return readout_->text(); }
QString OrbitTrendWindow::MessageText() const {
    // isHidden asks about the label itself, so a message counts even while the whole window is not
    // on the screen.
    return message_->isHidden() ? QString() : message_->text();
}

QString OrbitTrendWindow::LimitsErrorText() const {
    return limitsError_->isHidden() ? QString() : limitsError_->text();
}

// A binary search, which needs the channels in ascending order of number. It stops at the first
// one not below number, hence the test for equality: among 3, 7 and 9 a search for 5 stops at 7
// and gives null. The pointer leads into archive_ and must not be kept beyond it.
const wod::ArchiveChannel* OrbitTrendWindow::ChannelOf(int number) const {
    if (!archive_) return nullptr;
    const auto& channels = archive_->Channels();
    auto found = std::lower_bound(channels.begin(), channels.end(), number,
                                  [](const wod::ArchiveChannel& c, int n) { return c.Number < n; });
    return found != channels.end() && found->Number == number ? &*found : nullptr;
}

// Brings the list and the chart's marks in line with excursions_; to be called after it has been
// filled.
void OrbitTrendWindow::ShowExcursions() {
    excursionModel_->Reset();
    std::vector<TrendMark> marks;
    marks.reserve(excursions_.size());
    for (const wod::LimitExcursion& e : excursions_) {
        marks.push_back({e.From, e.To, e.Level == wod::LimitLevel::Critical});
    }
    // Oldest first along the axis.
    std::reverse(marks.begin(), marks.end());
    plot_->SetMarks(std::move(marks));
}

void OrbitTrendWindow::ZoomToExcursion(int row) {
    // The row comes from the list and is the index into excursions_, as the model shows them in
    // that order.
    if (row < 0 || row >= static_cast<int>(excursions_.size())) return;
    const wod::LimitExcursion& e = excursions_[static_cast<std::size_t>(row)];
    // The excursion in the middle third, at least a quarter of an hour shown.
    constexpr double kLeastSeconds = 900;
    const double width = e.To - e.From;
    // An excursion of 600 s gets 600 s on each side, 1800 s in all. One of 60 s would show only
    // 180 s that way, so it gets (900 - 60) / 2 = 420 s on each side, 900 s in all. The two rules
    // meet at 300 s, and one of no length gets 450 s on each side.
    const double margin = std::max(width, (kLeastSeconds - width) / 2);
    plot_->ZoomTo(e.From - margin, e.To + margin);
}

void OrbitTrendWindow::ShowMessage(const QString& text) {
    message_->setText(text);
    message_->show();
}
}  // namespace viewer
