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
#include <optional>
#include <system_error>
#include <thread>

namespace viewer {

namespace {

// Eight colours told apart also by most colour-blind eyes, each dark enough on white.
const QColor kSeriesColours[OrbitTrendWindow::kMaxPlotted] = {
    QColor(0, 114, 178), QColor(230, 159, 0),  QColor(0, 158, 115), QColor(204, 121, 167),
    QColor(213, 94, 0),  QColor(86, 180, 233), QColor(0, 0, 0),     QColor(153, 153, 51)};

constexpr int kProgressMs = 40;
constexpr int kReaderThreads = 4;
// The search for excursions splits the rows among up to this many threads, beside the one that
// gathers the first channel's points.
constexpr int kSearchThreads = 7;
constexpr qsizetype kBatchFiles = 256;

// The points of a channel with their raw samples as values: the rows that have a value for it,
// the line broken at gaps and where rows without a value lie between. Pure: any thread.
std::vector<TrendPoint> RawPoints(const wod::OrbitArchive& archive, int channel) {
    std::vector<TrendPoint> points;
    const int rows = archive.RowCount();
    points.reserve(static_cast<std::size_t>(rows));
    bool broken = true;
    for (int row = 0; row < rows; ++row) {
        const std::optional<std::uint16_t> raw = archive.Raw(row, channel);
        if (!raw) {
            broken = true;
            continue;
        }
        TrendPoint point;
        point.Value = *raw;
        point.Time = archive.Time(row);
        // A timeline has fewer rows than the 31 bits of a point's row hold.
        point.Row = static_cast<std::uint32_t>(row) & 0x7FFFFFFFU;
        point.BreakBefore = broken || archive.GapBefore(row);
        points.push_back(point);
        broken = false;
    }
    points.shrink_to_fit();
    return points;
}

// The raw values converted with the channel's calibration.
void ConvertPoints(std::vector<TrendPoint>& points, const wod::CoefRecord& record) {
    const wod::SampleConverter convert(record);
    for (TrendPoint& point : points) {
        point.Value = convert(static_cast<std::uint16_t>(point.Value));
    }
}

QString TimeText(std::int32_t time) { return wod::GeneralDateTimeText(wod::UnixToDate(time)); }

}  // namespace

// The excursions, newest first: channel, level, from, to, frames, extreme.
class OrbitTrendWindow::ExcursionModel : public QAbstractTableModel {
public:
    ExcursionModel(OrbitTrendWindow& window, QObject* parent)
        : QAbstractTableModel(parent), window_(window) {}

    void Reset() {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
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
            return QBrush(TrendPlot::LevelColour(e.Level == wod::LimitLevel::Critical));
        }
        if (role == Qt::TextAlignmentRole && (index.column() == 4 || index.column() == 5)) {
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        }
        if (role != Qt::DisplayRole) return {};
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

struct OrbitTrendWindow::LoadJob {
    std::atomic<int> done{0};
    std::atomic<int> total{0};
    std::atomic<bool> cancel{false};
    bool cancelled = false;
    std::unique_ptr<wod::OrbitArchive> archive;
    std::vector<TrendPoint> firstPoints;  // of the first channel, plotted at once; raw values
    std::optional<wod::DecodeFailure> calibrationFailure;
    std::vector<wod::LimitExcursion> excursions;  // oldest first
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
        const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
        const int widths[] = {18, 8, 20, 20, 7};
        for (int column = 0; column < 5; ++column) {
            excursionList_->setColumnWidth(column, widths[column] * digit + 12);
        }
    }
    auto* paneLayout = new QVBoxLayout(excursionPane_);
    paneLayout->setContentsMargins(4, 4, 4, 4);
    paneLayout->addWidget(excursionList_);
    excursionPane_->hide();
    right->addWidget(plot_);
    right->addWidget(excursionPane_);
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 1);
    right->setCollapsible(0, false);
    splitter->addWidget(channels_);
    splitter->addWidget(right);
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
    limitsError_->setTextFormat(Qt::PlainText);
    limitsError_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    limitsError_->setStyleSheet(QStringLiteral("color: #a00000"));
    limitsError_->hide();
    readout_ = new QLabel(this);
    readout_->setObjectName(QStringLiteral("TrendReadout"));
    readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Eight lanes' values wrap instead of widening the window.
    readout_->setWordWrap(true);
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
    connect(channels_, &QListWidget::itemChanged, this, &OrbitTrendWindow::OnItemChanged);
    connect(plot_, &TrendPlot::CursorMoved, this, &OrbitTrendWindow::OnCursorMoved);
    // The entries of the menu that stay with the window: their keys work without it.
    zoomBack_ = new QAction(QStringLiteral("Zoom Back"), this);
    zoomBack_->setObjectName(QStringLiteral("TrendZoomBack"));
    zoomBack_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    zoomBack_->setEnabled(false);
    addAction(zoomBack_);
    connect(zoomBack_, &QAction::triggered, plot_, &TrendPlot::ZoomBack);
    connect(plot_, &TrendPlot::ZoomBackChanged, zoomBack_, &QAction::setEnabled);
    perOrbit_ = new QAction(QStringLiteral("Per-Orbit Summary"), this);
    perOrbit_->setObjectName(QStringLiteral("TrendPerOrbit"));
    perOrbit_->setCheckable(true);
    connect(perOrbit_, &QAction::toggled, this, &OrbitTrendWindow::SetPerOrbit);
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
    ChooseImagePath = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Save Chart Image"), QString(),
                                            QStringLiteral("PNG Image (*.png);;SVG Image (*.svg)"));
    };
}

OrbitTrendWindow::~OrbitTrendWindow() {
    if (thread_) {
        job_->cancel = true;
        thread_->wait();
        delete thread_;
    }
}

void OrbitTrendWindow::Load(const QStringList& sources, const QString& calibrationPath) {
    if (thread_) return;
    job_ = std::make_shared<LoadJob>();
    cancelled_ = false;
    archive_.reset();
    points_.clear();
    orbits_.clear();
    plotted_.clear();
    excursions_.clear();
    excursionModel_->Reset();
    plot_->SetMarks({});
    // Read afresh at every load, so that an edit of the limits counts at the next one; a small
    // file.
    const wod::LimitsRead limitsRead = wod::ReadDefaultLimits();
    limits_ = limitsRead.Limits;
    limitsError_->setText(limitsRead.Error
                              ? QStringLiteral("Limits not used: ") + limitsRead.Error->Text()
                              : QString());
    limitsError_->setVisible(limitsRead.Error.has_value());
    excursionPane_->setVisible(limits_ != nullptr);
    sources_ = sources;
    UpdateTitle(sources, -1);
    plot_->SetSeries({});
    updatingPicker_ = true;
    channels_->clear();
    updatingPicker_ = false;
    message_->hide();
    statusText_ = QStringLiteral("Reading the files…");
    status_->setText(statusText_);
    progress_->setRange(0, 0);
    progress_->show();
    cancel_->show();
    cancel_->setEnabled(true);

    thread_ = QThread::create([job = job_, sources, calibrationPath, limits = limits_] {
        wod::CalibrationRecords calibration = wod::ReadCalibrationFile(calibrationPath);
        job->calibrationFailure = calibration.Failure;
        QStringList files;
        for (const QString& source : sources) {
            if (wod::IsFolder(source)) {
                files += wod::FindWodFiles(source);
            } else {
                files << source;
            }
        }
        job->total = static_cast<int>(files.size());
        auto archive = std::make_unique<wod::OrbitArchive>(calibration.Table);
        // The reads are pure and independent: a few threads read a batch, then the batch is
        // added in the order given.
        const int readers = std::clamp(QThread::idealThreadCount(), 1, kReaderThreads);
        std::vector<wod::WodReadResult> batch;
        for (qsizetype first = 0; first < files.size() && !job->cancel; first += kBatchFiles) {
            const auto count =
                static_cast<int>(std::min<qsizetype>(kBatchFiles, files.size() - first));
            batch.assign(static_cast<std::size_t>(count), {});
            std::atomic<int> next{0};
            auto read = [&] {
                for (int i = next++; i < count; i = next++) {
                    batch[static_cast<std::size_t>(i)] = wod::ReadWodFile(files[first + i]);
                }
            };
            std::vector<std::thread> threads;
            for (int t = 1; t < readers; ++t) threads.emplace_back(read);
            read();
            for (std::thread& thread : threads) thread.join();
            for (int i = 0; i < count; ++i) {
                archive->Add(files[first + i], std::move(batch[static_cast<std::size_t>(i)]));
                ++job->done;
            }
        }
        job->cancelled = job->done < job->total;
        archive->Merge();
        // The first channel's points beside the search for excursions.
        const int searchers = std::clamp(QThread::idealThreadCount() - 1, 1, kSearchThreads);
        std::optional<std::thread> pointsThread;
        const auto gatherPoints = [&] {
            if (!archive->Channels().empty()) {
                job->firstPoints = RawPoints(*archive, archive->Channels().front().Number);
            }
        };
        if (limits && QThread::idealThreadCount() > 1) {
            try {
                pointsThread.emplace(gatherPoints);
            } catch (const std::system_error&) {
                gatherPoints();
            }
        } else {
            gatherPoints();
        }
        if (limits) job->excursions = wod::FindExcursions(*archive, *limits, searchers);
        if (pointsThread) pointsThread->join();
        job->archive = std::move(archive);
    });
    connect(thread_, &QThread::finished, this, &OrbitTrendWindow::OnLoaded);
    progressTimer_->start(kProgressMs);
    thread_->start();
}

void OrbitTrendWindow::Cancel() {
    if (!thread_) return;
    job_->cancel = true;
    cancel_->setEnabled(false);
}

void OrbitTrendWindow::OnProgress() {
    if (!job_) return;
    const int total = job_->total;
    if (total == 0) return;
    progress_->setRange(0, total);
    progress_->setValue(job_->done);
    statusText_ = QStringLiteral("Reading %1 of %2 files…").arg(job_->done.load()).arg(total);
    status_->setText(statusText_);
}

void OrbitTrendWindow::OnLoaded() {
    progressTimer_->stop();
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    archive_ = std::move(job_->archive);
    cancelled_ = job_->cancelled;
    excursions_.assign(job_->excursions.rbegin(), job_->excursions.rend());
    if (!archive_->Channels().empty()) {
        const int first = archive_->Channels().front().Number;
        ConvertPoints(job_->firstPoints, archive_->Calibration()[first]);
        points_[first] = std::move(job_->firstPoints);
    }
    progress_->hide();
    cancel_->hide();

    if (job_->calibrationFailure) {
        QString text = wod::DecodeErrorText(QString::fromLatin1(wod::kCalibrationSubject),
                                            *job_->calibrationFailure);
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
                           .arg(job_->total.load());
    }
    status_->setText(statusText_);
    UpdateTitle(sources_, job_->total);

    updatingPicker_ = true;
    for (const wod::ArchiveChannel& channel : archive_->Channels()) {
        auto* item = new QListWidgetItem(
            QStringLiteral("%1  %2").arg(channel.Number, 3).arg(TrendChannelLabel(channel)),
            channels_);
        item->setData(Qt::UserRole, channel.Number);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    if (channels_->count() > 0) channels_->item(0)->setCheckState(Qt::Checked);
    updatingPicker_ = false;

    if (archive_->RowCount() > 0) {
        plot_->SetSpan(archive_->Time(0), archive_->Time(archive_->RowCount() - 1));
    } else {
        plot_->SetSpan(0, 1);
    }
    RebuildSeries();
    ShowExcursions();
    emit Loaded();
}

bool OrbitTrendWindow::SetChannelPlotted(int number, bool on) {
    for (int i = 0; i < channels_->count(); ++i) {
        QListWidgetItem* item = channels_->item(i);
        if (item->data(Qt::UserRole).toInt() != number) continue;
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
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
    if (checked > kMaxPlotted) {
        updatingPicker_ = true;
        item->setCheckState(Qt::Unchecked);
        updatingPicker_ = false;
        ShowMessage(QStringLiteral("At most eight channels are plotted at once."));
        return;
    }
    RebuildSeries();
}

const std::vector<TrendPoint>& OrbitTrendWindow::PointsOf(int channel) {
    auto found = points_.find(channel);
    if (found != points_.end()) return found->second;
    std::vector<TrendPoint> points = RawPoints(*archive_, channel);
    ConvertPoints(points, archive_->Calibration()[channel]);
    return points_[channel] = std::move(points);
}

void OrbitTrendWindow::RebuildSeries() {
    std::vector<TrendSeries> series;
    plotted_.clear();
    if (archive_) {
        for (int i = 0; i < channels_->count(); ++i) {
            const QListWidgetItem* item = channels_->item(i);
            if (item->checkState() != Qt::Checked) continue;
            const wod::ArchiveChannel& channel = archive_->Channels()[static_cast<std::size_t>(i)];
            std::optional<TrendLimits> limits;
            if (const wod::LimitBounds* b = limits_ ? limits_->Bounds(channel.Number) : nullptr) {
                limits =
                    TrendLimits{b->CriticalLow, b->WarningLow, b->WarningHigh, b->CriticalHigh};
            }
            series.push_back(
                {TrendChannelLabel(channel), channel.Unit,
                 kSeriesColours[series.size() % kMaxPlotted], PointsOf(channel.Number),
                 perOrbit_->isChecked() ? OrbitsOf(channel.Number) : std::vector<TrendOrbit>(),
                 limits});
            plotted_.push_back(channel.Number);
        }
    }
    plot_->SetSeries(std::move(series));
    readout_->clear();
}

const std::vector<TrendOrbit>& OrbitTrendWindow::OrbitsOf(int channel) {
    auto found = orbits_.find(channel);
    if (found != orbits_.end()) return found->second;
    // Each file's points of the channel: its first and last time, minimum, sum and maximum.
    struct Orbit {
        double First = 0, Last = 0, Low = 0, High = 0, Sum = 0;
        int Count = 0;
        bool BreakBefore = false;
    };
    std::vector<Orbit> files(static_cast<std::size_t>(archive_->FileCount()));
    for (const TrendPoint& point : PointsOf(channel)) {
        Orbit& o =
            files[static_cast<std::size_t>(archive_->SourceFile(static_cast<int>(point.Row)))];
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
        orbits.push_back({(o.First + o.Last) / 2, o.Low, o.Sum / o.Count, o.High, o.BreakBefore});
    }
    std::stable_sort(orbits.begin(), orbits.end(),
                     [](const TrendOrbit& a, const TrendOrbit& b) { return a.Time < b.Time; });
    return orbits_[channel] = std::move(orbits);
}

void OrbitTrendWindow::SetPerOrbit(bool on) {
    if (perOrbit_->isChecked() != on) {
        perOrbit_->setChecked(on);  // comes back here through its signal
        return;
    }
    RebuildSeries();
    plot_->SetPerOrbit(on);
}

void OrbitTrendWindow::UpdateTitle(const QStringList& sources, int files) {
    QString what;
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
    if (std::isnan(time) || !archive_ || series.empty()) {
        readout_->clear();
        return;
    }
    // Every lane read at the first lane's frame under the cursor (at the cursor's time where
    // the first lane has none there): the values of one frame.
    const int first = plot_->NearestPoint(0, time);
    if (first >= 0) time = series.front().Points[static_cast<std::size_t>(first)].Time;
    QString text = wod::GeneralDateTimeText(wod::UnixToDate(time)) + QStringLiteral(" UTC");
    for (std::size_t n = 0; n < series.size(); ++n) {
        const TrendSeries& s = series[n];
        const int index = plot_->NearestPoint(static_cast<int>(n), time);
        QString value = QStringLiteral("—");
        if (index >= 0) {
            const double v = s.Points[static_cast<std::size_t>(index)].Value;
            value = wod::FormatFixed(v, 3);
            if (!s.Unit.isEmpty()) value += u' ' + s.Unit;
            const wod::LimitLevel level =
                limits_ ? limits_->Level(plotted_[n], v) : wod::LimitLevel::None;
            if (level != wod::LimitLevel::None) {
                value += QStringLiteral(" (%1)").arg(wod::LimitLevelText(level));
            }
        }
        text += QStringLiteral("   %1 = %2").arg(s.Label, value);
    }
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
    if (placed_) return;
    placed_ = true;
    // Beside the main window where there is room, never larger than the screen.
    PlaceBesideAnchor(*this, parentWidget() != nullptr ? parentWidget()->window() : nullptr);
}

QString OrbitTrendWindow::StatusText() const { return statusText_; }
QString OrbitTrendWindow::ReadoutText() const { return readout_->text(); }
QString OrbitTrendWindow::MessageText() const {
    return message_->isHidden() ? QString() : message_->text();
}

QString OrbitTrendWindow::LimitsErrorText() const {
    return limitsError_->isHidden() ? QString() : limitsError_->text();
}

const wod::ArchiveChannel* OrbitTrendWindow::ChannelOf(int number) const {
    if (!archive_) return nullptr;
    const auto& channels = archive_->Channels();
    auto found = std::lower_bound(channels.begin(), channels.end(), number,
                                  [](const wod::ArchiveChannel& c, int n) { return c.Number < n; });
    return found != channels.end() && found->Number == number ? &*found : nullptr;
}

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
    if (row < 0 || row >= static_cast<int>(excursions_.size())) return;
    const wod::LimitExcursion& e = excursions_[static_cast<std::size_t>(row)];
    // The excursion in the middle third, at least a quarter of an hour shown.
    constexpr double kLeastSeconds = 900;
    const double width = e.To - e.From;
    const double margin = std::max(width, (kLeastSeconds - width) / 2);
    plot_->ZoomTo(e.From - margin, e.To + margin);
}

void OrbitTrendWindow::ShowMessage(const QString& text) {
    message_->setText(text);
    message_->show();
}
}  // namespace viewer
